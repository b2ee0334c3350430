#pragma once
// The wording of system error numbers as the program shows them: the C library's description
// followed by the number, e.g. "Permission denied (os error 13)".

#include <string>

namespace platform {

std::string os_error_text(int error_number);

} // namespace platform
