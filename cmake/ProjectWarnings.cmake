# Warnings for our own targets; linked PRIVATE so that users of the libraries do not inherit them.
add_library(ProjectWarnings INTERFACE)
target_compile_options(ProjectWarnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow)

# Hardening of every program built here, as Debian builds its packages: position-independent
# executables, checked string and memory functions (they need the optimiser, so not in Debug
# builds, and they would hide faults from the sanitizers), a stack protector, and relocations
# resolved at start and made read-only (relro, bind now).
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
if(NOT CARRELIX_SANITIZE AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()
add_compile_options(-fstack-protector-strong)
add_link_options(LINKER:-z,relro LINKER:-z,now)
