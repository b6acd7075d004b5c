// The generator's four outputs, each a C++ source defining one piece of the data image.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vd::fontgen {

bool buildGlyphFont(const std::string& fontPath, const std::string& spec, std::string& cpp,
                    std::string& error);
bool buildBlockFont(const std::string& art, std::string& cpp, std::string& error);
bool buildLogoPicture(const std::string& art, std::string& cpp, std::string& error);
bool buildTables(std::string& cpp, std::string& error);

// Source text helpers shared by the builders.
std::vector<std::string> splitLines(const std::string& text);
bool isCommentOrBlank(const std::string& line);
std::string hexBytes(const std::uint8_t* bytes, std::size_t count, const std::string& indent);
std::string generatedHeader(const std::string& from);

}  // namespace vd::fontgen
