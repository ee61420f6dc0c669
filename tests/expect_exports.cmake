# Included by the checks of the built libraries: fails unless the list of
# names found equals EXPECTED (the build's export list, comma-separated), in
# any order.
function(expect_exports found)
  list(SORT found)
  string(REPLACE "," ";" expected "${EXPECTED}")
  list(SORT expected)
  if(expected STREQUAL "")
    message(FATAL_ERROR "no EXPECTED export names given")
  endif()
  if(NOT found STREQUAL expected)
    message(FATAL_ERROR "exports are [${found}], want [${expected}]")
  endif()
endfunction()
