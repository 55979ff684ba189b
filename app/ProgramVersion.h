// The program's own version, shown by the About window and compared by the update check.
#pragma once

namespace vm {

inline constexpr char kProgramVersion[] = "1.63";

} // namespace vm
