// The application handle: the host plus the type-keyed shared state that commands, tasks and
// threads reach through it.
#pragma once

#include <any>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "platform/host.hpp"

namespace forge::platform {

class App {
 public:
  explicit App(Host& host) : host_(host) {}

  Host& host() const { return host_; }

  // Registers a shared value under its type. A second value of a registered type is dropped and
  // the first one stays; returns whether `value` was taken.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return states_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The registered value of a type, or null.
  template <class T>
  std::shared_ptr<T> state() const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

 private:
  Host& host_;
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::any> states_;
};

using AppHandle = std::shared_ptr<App>;

}  // namespace forge::platform
