/*
 * Tests CallRouter, which sends a page call either to the application handler or, for builtin
 * keys, through the permission callback to a BuiltinRunner, and holds calls until open(). Each
 * call carries a CallOrigin (window label, local flag) and a Reply that must end up answered, even
 * if dropped. A fixture wires a scripted handler and a recording permission check, and its call()
 * helper demands a synchronous answer. Separate tests cover parse_page_call, the answer_text JSON
 * envelope and the exact-origin test is_app_url.
 */
#include "platform/call_router.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/app_origin.hpp"
#include "support/fake_host.hpp"

namespace {

using forge::platform::AppHandle;
using forge::platform::Builtin;
using forge::platform::CallOrigin;
using forge::platform::CallRouter;
using forge::platform::Invoke;
using forge::platform::PageCall;
using forge::platform::Reply;
using forge::test::Answer;
using forge::test::FakeHost;
using forge::test::ReplyProbe;

// Resolves each builtin at once with "null", so routed builtins answer synchronously and tests can
// inspect the recorded window and args.
struct RecordingRunner : forge::platform::BuiltinRunner {
  struct Run {
    Builtin builtin;
    std::string window;
    nlohmann::json args;
  };
  std::vector<Run> runs;
  void run_builtin(Builtin builtin, const CallOrigin& origin, const nlohmann::json& args, Reply reply) override {
    runs.push_back({builtin, origin.window, args});
    reply.resolve("null");
  }
};

// One call of the permission callback, kept so tests can see which key, window label and local
// flag it was asked about.
struct Check {
  std::string key, window;
  bool local;
};

// A router over a handler that knows "echo" (answers its args), "late" (keeps the reply),
// "throws" and "not_json"; builtins are allowed for the keys in `allowed`.
class RouterTest : public ::testing::Test {
 protected:
  // The handler returns false for commands it does not know, which the router answers as an
  // unknown command. The permission callback grants a key only when it is in allowed and the
  // caller is local. open() runs last, so calls in these tests are dispatched immediately.
  void SetUp() override {
    app = std::make_shared<forge::platform::App>(host);
    router = std::make_unique<CallRouter>(
        app,
        [this](const AppHandle&, Invoke&& call) {
          handled.push_back(call.command + "@" + call.window);
          if (call.command == "echo") {
            call.reply.resolve(call.args.dump());
          } else if (call.command == "late") {
            kept.push_back(std::move(call.reply));
          } else if (call.command == "throws") {
            throw std::runtime_error("kaputt");
          } else if (call.command == "not_json") {
            call.reply.resolve("{nope");
          } else {
            return false;
          }
          return true;
        },
        [this](std::string_view key, std::string_view window, bool local) {
          checks.push_back({std::string(key), std::string(window), local});
          for (const auto& a : allowed)
            if (a == key) return local;
          return false;
        },
        runner);
    router->open();
  }

  // Fails the expectation if the reply is still open after route returns; value_or then hands back
  // a default Answer so the test can go on.
  Answer call(CallOrigin origin, std::string command, nlohmann::json args = nlohmann::json::object()) {
    ReplyProbe probe;
    router->route(std::move(origin), PageCall{std::move(command), std::move(args)}, probe.reply());
    auto answer = probe.peek();
    EXPECT_TRUE(answer.has_value()) << "not answered at once";
    return answer.value_or(Answer{});
  }

  FakeHost host;
  AppHandle app;
  RecordingRunner runner;
  std::vector<std::string> allowed = {"window:show", "window:set_size"};
  std::vector<Check> checks;
  std::vector<std::string> handled;
  // Replies of "late" calls, kept here so a test can answer or drop them after route has returned.
  std::vector<Reply> kept;
  std::unique_ptr<CallRouter> router;
};

TEST_F(RouterTest, ApplicationCommandsSeeTheCallersWindowLabel) {
  // A local page in window "update"; the handler sees that label, and no permission check runs for
  // application commands.
  auto answer = call({"update", true}, "echo", {{"a", 1}});
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.payload, R"({"a":1})");
  EXPECT_EQ(handled, std::vector<std::string>{"echo@update"});
  EXPECT_TRUE(checks.empty()) << "application commands are not permission-checked";
}

// window:hide is refused by the permission table; window:set_size passes the table but is answered
// as unknown. A non-local page is stopped before the handler; an exception becomes "Interner
// Fehler" with its message; invalid JSON from the handler is reported against the command.
TEST_F(RouterTest, HostRejections) {
  struct Case {
    CallOrigin origin;
    std::string command;
    std::string error;
  };
  const Case cases[] = {
      {{"main", true}, "no_such", "Unbekannter Befehl „no_such“."},
      {{"main", true}, "window:hide", "Der Befehl „window:hide“ ist für dieses Fenster nicht erlaubt."},
      // Allowed by the table, but not something this host offers.
      {{"main", true}, "window:set_size", "Unbekannter Befehl „window:set_size“."},
      {{"main", false}, "echo", "Diese Seite darf keine Befehle an Tolvara Forge senden."},
      {{"main", false}, "window:show", "Der Befehl „window:show“ ist für dieses Fenster nicht erlaubt."},
      {{"main", true}, "throws", "Interner Fehler: kaputt"},
      {{"main", true}, "not_json", "Der Befehl „not_json“ hat keine gültige Antwort geliefert."},
  };
  for (const auto& c : cases) {
    auto answer = call(c.origin, c.command);
    EXPECT_FALSE(answer.ok) << c.command;
    EXPECT_EQ(answer.payload, c.error) << c.command;
  }
  // None of the rejected calls reached the builtin runner.
  EXPECT_TRUE(runner.runs.empty());
  EXPECT_TRUE(std::find(handled.begin(), handled.end(), "echo@main") == handled.end())
      << "a foreign page's call must not reach the handler";
}

TEST_F(RouterTest, BuiltinsAreCheckedWithTheCallersLabelAndOrigin) {
  auto answer = call({"update", true}, "window:show", {{"x", 1}});
  EXPECT_TRUE(answer.ok);
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].key, "window:show");
  EXPECT_EQ(checks[0].window, "update");
  EXPECT_TRUE(checks[0].local);
  ASSERT_EQ(runner.runs.size(), 1u);
  EXPECT_EQ(runner.runs[0].builtin, Builtin::WindowShow);
  EXPECT_EQ(runner.runs[0].window, "update");
}

// kept[0] is the first call's reply and kept[1] the second's; pop_back destroys the second
// unanswered, which must still reach the page as a failure.
TEST_F(RouterTest, ALaterAnswerAndADroppedReplyReachThePage) {
  ReplyProbe late, dropped;
  router->route({"main", true}, PageCall{"late", {}}, late.reply());
  router->route({"main", true}, PageCall{"late", {}}, dropped.reply());
  EXPECT_FALSE(late.peek());
  kept[0].resolve("[1,2]");
  kept.pop_back();  // dropped unanswered
  ASSERT_TRUE(late.peek());
  EXPECT_EQ(late.peek()->payload, "[1,2]");
  ASSERT_TRUE(dropped.peek());
  EXPECT_FALSE(dropped.peek()->ok);
  EXPECT_EQ(dropped.peek()->payload, "Der Befehl wurde nicht beantwortet.");
}

// Before open(), route only queues: nothing reaches the handler or runner and no reply is
// answered. open() then dispatches in arrival order, with the builtin in the middle going to the
// runner instead of the handler.
TEST(CallRouterHold, CallsBeforeOpenWaitAndKeepTheirOrder) {
  FakeHost host;
  auto app = std::make_shared<forge::platform::App>(host);
  RecordingRunner runner;
  std::vector<std::string> order;
  CallRouter router(
      app,
      [&](const AppHandle&, Invoke&& call) {
        order.push_back(call.command);
        call.reply.resolve("null");
        return true;
      },
      [](std::string_view, std::string_view, bool) { return true; }, runner);
  ReplyProbe first, second, third;
  router.route({"main", true}, PageCall{"first", {}}, first.reply());
  router.route({"main", true}, PageCall{"window:show", {}}, second.reply());
  router.route({"main", true}, PageCall{"third", {}}, third.reply());
  EXPECT_TRUE(order.empty());
  EXPECT_TRUE(runner.runs.empty());
  EXPECT_FALSE(first.peek());
  router.open();
  EXPECT_EQ(order, (std::vector<std::string>{"first", "third"}));
  EXPECT_EQ(runner.runs.size(), 1u);
  EXPECT_TRUE(first.peek() && second.peek() && third.peek());
}

// A missing, empty or non-string command and a non-object message all give the generic error; null
// args count as an empty object, while array args get an error naming the command.
TEST(PageCallParsing, Messages) {
  using forge::platform::parse_page_call;
  struct Case {
    const char* message;
    bool ok;
    const char* command_or_error;
  };
  const Case cases[] = {
      {R"({"command":"get_library"})", true, "get_library"},
      {R"({"command":"get_library","args":null})", true, "get_library"},
      {R"({"command":"login","args":{"email":"a"}, "window":"main"})", true, "login"},
      {R"({"args":{}})", false, "Ungültiger Befehlsaufruf."},
      {R"({"command":""})", false, "Ungültiger Befehlsaufruf."},
      {R"({"command":7})", false, "Ungültiger Befehlsaufruf."},
      {R"(["login"])", false, "Ungültiger Befehlsaufruf."},
      {R"({"command":"login","args":[1]})", false, "Die Argumente von „login“ müssen ein JSON-Objekt sein."},
  };
  for (const auto& c : cases) {
    auto parsed = parse_page_call(nlohmann::json::parse(c.message));
    ASSERT_EQ(parsed.has_value(), c.ok) << c.message;
    if (c.ok) {
      EXPECT_EQ(parsed->command, c.command_or_error);
      EXPECT_TRUE(parsed->args.is_object());
    } else {
      EXPECT_EQ(parsed.error(), c.command_or_error);
    }
  }
}

TEST(AnswerText, EnvelopesAreJson) {
  using forge::platform::answer_text;
  EXPECT_EQ(answer_text(true, R"({"a":[1]})"), R"({"ok":true,"value":{"a":[1]}})");
  // A third argument adds "id" first in the envelope; the error string is JSON-escaped, while a
  // success value is embedded as parsed JSON.
  EXPECT_EQ(answer_text(false, "Fehler \"x\"\n</script>", "7"), R"({"id":7,"ok":false,"error":"Fehler \"x\"\n</script>"})");
  // Invalid UTF-8 in a message never throws; it is replaced.
  auto text = answer_text(false, std::string("a\xff") + "b");
  EXPECT_TRUE(nlohmann::json::accept(text)) << text;
}

// Only scheme "forge", host "app" and a path starting with "/" pass; each near miss below must
// fail.
TEST(AppOrigin, OnlyTheExactOriginIsLocal) {
  using forge::platform::is_app_url;
  EXPECT_TRUE(is_app_url("forge://app/"));
  EXPECT_TRUE(is_app_url("forge://app/index.html?x=1#y"));
  for (const char* foreign : {"forge://app", "forge://app.evil/", "forge://app:80/", "forge://user@app/",
                              "forge://apps/", "FORGE://app/", "https://app/", "about:blank", "",
                              "http://127.0.0.1/forge://app/"})
    EXPECT_FALSE(is_app_url(foreign)) << foreign;
}

}  // namespace
