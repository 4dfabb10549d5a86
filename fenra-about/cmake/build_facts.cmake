# Captures the build facts (version control state, build time) into a header.
# Runs at every build (cmake -P), so the facts describe the tree that was actually built;
# the header is rewritten only when a fact changed.
#
#   cmake -DSOURCE_DIR=<checkout> -DOUTPUT=<header> -DGIT=<git> -P build_facts.cmake
# The built time is left out when FACTS_FIXED_TIME is given (for tests).

function(git_read out)
  execute_process(COMMAND "${GIT}" ${ARGN}
    WORKING_DIRECTORY "${SOURCE_DIR}"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE text
    ERROR_VARIABLE error
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    if(error STREQUAL "")
      set(error "${status}")
    endif()
    string(REGEX REPLACE "\n.*" "" error "${error}")
    set(git_error "git ${ARGN}: ${error}" PARENT_SCOPE)
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(build "")
set(commit "")
set(commit_date "")
set(modified false)
set(git_state "clean")
set(git_error "")

if(NOT GIT OR NOT EXISTS "${GIT}")
  set(git_state "git failed: git is not installed")
else()
  git_read(commit rev-parse --short=10 HEAD)
  if(git_error STREQUAL "")
    git_read(build rev-list --count HEAD)
  endif()
  if(git_error STREQUAL "")
    git_read(commit_date log -1 --format=%cI HEAD)
  endif()
  if(git_error STREQUAL "")
    # Untracked files are not changes to the built code; staged and unstaged edits are.
    git_read(changes status --porcelain --untracked-files=no)
    if(NOT changes STREQUAL "")
      set(modified true)
    endif()
  endif()
  if(NOT git_error STREQUAL "")
    set(git_state "git failed (${git_error})")
    set(build "")
    set(commit "")
    set(commit_date "")
    set(modified false)
  endif()
endif()

if(DEFINED FACTS_FIXED_TIME)
  set(built "${FACTS_FIXED_TIME}")
else()
  string(TIMESTAMP built "%Y-%m-%dT%H:%M:%SZ" UTC)
endif()

# Quote a value as a C++ string literal.
function(literal out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

literal(build_q "${build}")
literal(commit_q "${commit}")
literal(commit_date_q "${commit_date}")
literal(git_state_q "${git_state}")
literal(built_q "${built}")

set(content "// Generated at build time by build_facts.cmake. Do not edit.
#pragma once
namespace fenra::about::facts {
inline constexpr const char* kBuild = ${build_q};
inline constexpr const char* kCommit = ${commit_q};
inline constexpr const char* kCommitDate = ${commit_date_q};
inline constexpr bool kModified = ${modified};
inline constexpr const char* kGitState = ${git_state_q};
inline constexpr const char* kBuilt = ${built_q};
}  // namespace fenra::about::facts
")

if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
