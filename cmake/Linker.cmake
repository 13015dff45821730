# lld links the large sanitizer-instrumented test programs in well under half the time of the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld VANTREL_HAS_LLD)
if(VANTREL_HAS_LLD)
    add_link_options(-fuse-ld=lld)
endif()
