# Checks that each library folder includes headers only from itself and the
# folders of the libraries it links. Used at configure time (include(), then
# qvr_check_layering) and as a test (cmake -P with ROOT and RULES set).
#
# RULES: a list of "folder=allowed1,allowed2,..." entries.

function(qvr_check_layering root rules)
  set(problems)
  foreach(rule IN LISTS rules)
    string(REPLACE "=" ";" parts "${rule}")
    list(GET parts 0 dir)
    list(GET parts 1 allowed)
    string(REPLACE "," ";" allowed "${allowed}")
    file(GLOB_RECURSE files ${root}/${dir}/*.h ${root}/${dir}/*.cpp)
    foreach(f IN LISTS files)
      file(STRINGS ${f} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z0-9_]+/")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([A-Za-z0-9_]+)/.*" "\\1" folder "${line}")
        list(FIND allowed ${folder} found)
        if(found EQUAL -1)
          file(RELATIVE_PATH rel ${root} ${f})
          list(APPEND problems "${rel}: ${dir}/ may not include from ${folder}/ (${line})")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "Library layering broken:\n  ${text}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED ROOT AND DEFINED RULES)
  string(REPLACE "|" ";" RULES "${RULES}")
  qvr_check_layering(${ROOT} "${RULES}")
endif()
