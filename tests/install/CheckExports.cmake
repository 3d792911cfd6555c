# cmake -P script: the shared library exports its public surface and nothing of the internal namespaces.
# The public headers declare the surface at namespace scope, one declaration a line: a class or a function
# there without SEKVORA_API would link against the static library and fail against the shared one.
foreach(header IN LISTS HEADERS)
  file(STRINGS "${SOURCE_DIR}/${header}" lines REGEX "^(class [A-Za-z_]|[A-Za-z_][^ ]* [^=]*\\(.*\\);)")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^(SEKVORA_API |class SEKVORA_API |static_assert|using |return |typedef )")
      message(FATAL_ERROR "${header}: declared without SEKVORA_API: ${line}")
    endif()
  endforeach()
endforeach()

execute_process(COMMAND nm -D --defined-only -C "${LIBRARY}" RESULT_VARIABLE result OUTPUT_VARIABLE symbols)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]*sekvora::([A-Za-z_0-9]+::)*detail::[^\n]*" internal "${symbols}")
if(internal)
  list(JOIN internal "\n" internal)
  message(FATAL_ERROR "the shared library exports internal symbols:\n${internal}")
endif()
# Hidden visibility must not have hidden the surface itself.
foreach(expected "sekvora::TZCClass::TZCClass" "typeinfo for sekvora::Exception" "sekvora::errorlist::CodeToMessage")
  string(FIND "${symbols}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the shared library does not export ${expected}")
  endif()
endforeach()
