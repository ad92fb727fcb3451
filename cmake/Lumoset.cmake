# Build settings shared by every target of the project.

set(LUMOSET_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wno-unused-parameter)

# Hardening: every program and library binds all its symbols when loaded and then makes its
# relocations read-only (full RELRO), and the Release build checks buffer sizes at run time,
# at level 3 where the compiler can size buffers dynamically (GCC 12, Clang 9).
add_link_options(LINKER:-z,relro,-z,now)
set(LUMOSET_FORTIFY_LEVEL 2)
if((CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
   OR (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 9))
  set(LUMOSET_FORTIFY_LEVEL 3)
endif()
add_compile_options($<$<CONFIG:Release>:-U_FORTIFY_SOURCE>
                    $<$<CONFIG:Release>:-D_FORTIFY_SOURCE=${LUMOSET_FORTIFY_LEVEL}>)

if(LUMOSET_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(LUMOSET_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Warnings as errors for our own code.
function(lumoset_target_options target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${LUMOSET_WARNINGS}>
    $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra -Werror>)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# lumoset_library(name SOURCES ... LIBS ...): a static library of one subsystem folder.
function(lumoset_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  lumoset_target_options(${name})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# lumoset_module(name SOURCES ... LIBS ...): a part of the program opened on first use
# (platform/program_module.h), the shared module name.so beside the programs. It shows nothing but
# its entry: the libraries linked into it stay its own.
function(lumoset_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  lumoset_target_options(${name})
  set_target_properties(${name} PROPERTIES PREFIX "" AUTOMOC OFF CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL)
  set_property(GLOBAL APPEND PROPERTY LUMOSET_MODULES ${name})
endfunction()

# Adds every child folder of the current source folder that has a CMakeLists.txt, except the
# names given.
function(lumoset_add_child_folders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child ${children})
    if(NOT child IN_LIST ARGN AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Marks `folder` as a build folder: Lumoset programs started there keep their working folders
# beside themselves and find their helper programs there. An install has no such file.
function(lumoset_mark_build_folder folder)
  file(WRITE ${folder}/lumoset-build-folder
    "Lumoset programs in this folder keep their working folders here: it is a build folder.\n")
endfunction()
