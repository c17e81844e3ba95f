# The version every program prints with --version: the project's version and
# the commit it was built from (unknown outside a git checkout). A new commit
# reconfigures, so that the text follows it.
set(srcpsp_commit unknown)
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=12 HEAD
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE commit RESULT_VARIABLE failed
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT failed)
    set(srcpsp_commit ${commit})
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE git_dir
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(EXISTS ${git_dir}/logs/HEAD)
      set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        ${git_dir}/logs/HEAD)
    endif()
  endif()
endif()
set(srcpsp_version_text "${PROJECT_VERSION} (commit ${srcpsp_commit})")
configure_file(${PROJECT_SOURCE_DIR}/cmake/version.h.in ${PROJECT_BINARY_DIR}/generated/version.h
  @ONLY)
add_library(srcpsp_version INTERFACE)
target_include_directories(srcpsp_version INTERFACE ${PROJECT_BINARY_DIR})
