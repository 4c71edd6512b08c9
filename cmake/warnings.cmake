# Warnings for the project's own targets; errors when VARENTA_WERROR is on (CI).
function(varenta_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wno-sign-conversion -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
    -Wimplicit-fallthrough -Wno-missing-field-initializers)
  if(VARENTA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
