# AddressSanitizer and UndefinedBehaviorSanitizer for every target; any report fails the run.
set(_vantrel_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_compile_options(${_vantrel_san})
add_link_options(${_vantrel_san})
