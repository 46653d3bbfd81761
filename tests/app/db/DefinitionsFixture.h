// Loading hand-made definition files in tests: UTF-8 source text is turned
// into a signed Windows-1250 file (as tools/brysign writes it) in a
// temporary directory and read with LoadDefinitions.
#pragma once

#include "uCheckValue.h"
#include "uCodec.h"
#include "uDefinitions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace testdefs {

// Signs Windows-1250 text with its check value on a first line of its own.
inline std::string Sign(const std::string &text)
{
    std::string signedText = "<!---->\n" + text;
    EXPECT_TRUE(InsertCheckValue(signedText, 4));
    return signedText;
}

inline std::string Cp1250(const std::string &utf8)
{
    bool ok = true;
    std::string text = cp1250::FromUtf8(utf8, &ok);
    EXPECT_TRUE(ok) << "fixture text not representable in Windows-1250";
    return text;
}

inline std::filesystem::path TempFile(const std::string &name)
{
    static std::atomic<int> serial{0};
    const auto dir = std::filesystem::temp_directory_path()
        / ("bry-defs-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    std::filesystem::create_directories(dir);
    return dir / name;
}

// Writes the bytes as they are and loads them.
inline bool LoadBytes(const std::string &bytes)
{
    const auto path = TempFile("bry.ini");
    {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    const bool ok = LoadDefinitions(cp1250::FromUtf8(path.string()));
    std::filesystem::remove_all(path.parent_path());
    return ok;
}

// Converts UTF-8 source to Windows-1250, signs and loads it.
inline bool LoadUtf8(const std::string &utf8)
{
    return LoadBytes(Sign(Cp1250(utf8)));
}

} // namespace testdefs
