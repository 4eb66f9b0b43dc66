#pragma once

// The program's version, shown in the start-up banner and the window.
namespace ProgramVersion {
constexpr int major = 4;
constexpr int minor = 0;
constexpr int revision = 770;
} // namespace ProgramVersion
