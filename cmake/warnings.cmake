# Warnings are errors in every build.
add_compile_options(-Wall -Wextra -Werror)
set(CMAKE_C_STANDARD 11)
