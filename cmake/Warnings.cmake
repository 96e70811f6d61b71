# Our own code builds with warnings on. Call harkwell_warnings(target) on
# every first-party target.
function(harkwell_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter
        -Wno-missing-field-initializers)
endfunction()
