# Unity builds: the .cpp files a target takes from one folder are compiled as one translation unit
# (CMake's unity build, grouped by folder), so the headers they share (the standard library,
# nlohmann-json, fmt, GoogleTest, our own) are parsed, instantiated and compiled once per folder
# instead of once per file. Every target of the build is grouped after all folders are read, so a
# new file or a new target needs no edit here. Generated sources and files outside the source tree
# are compiled on their own. The rules a .cpp file keeps for this are in DEVELOPERS.md (Build).
option(FORGE_UNITY_BUILD "Compile each target's .cpp files of one folder as one translation unit" ON)

function(forge_unity_group_dir dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(target_dir ${target} SOURCE_DIR)
    get_target_property(srcs ${target} SOURCES)
    set(grouped)
    foreach(src IN LISTS srcs)
      if(NOT src MATCHES "\\.cpp$")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${target_dir} NORMALIZE OUTPUT_VARIABLE abs)
      cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${abs} NORMALIZE in_build)
      cmake_path(IS_PREFIX CMAKE_SOURCE_DIR ${abs} NORMALIZE in_source)
      if(in_build OR NOT in_source)
        continue()
      endif()
      cmake_path(GET abs PARENT_PATH folder)
      file(RELATIVE_PATH group ${CMAKE_SOURCE_DIR} ${folder})
      string(MAKE_C_IDENTIFIER "${group}" group)
      set_source_files_properties(${abs} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${group})
      list(APPEND grouped ${abs})
    endforeach()
    if(grouped)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    forge_unity_group_dir(${sub})
  endforeach()
endfunction()

if(FORGE_UNITY_BUILD)
  # g++ warns of a class with a member of a type of an anonymous namespace when the class comes
  # from an included file, and in a unity build every .cpp is one; on its own such a file is
  # its translation unit's main file and is not warned of.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-subobject-linkage)
  endif()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL forge_unity_group_dir ${CMAKE_SOURCE_DIR})
endif()
