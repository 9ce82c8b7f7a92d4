# Warnings for our own targets; linked PRIVATE so that users of the libraries do not inherit them.
add_library(ProjectWarnings INTERFACE)
target_compile_options(ProjectWarnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
