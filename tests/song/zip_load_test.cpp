// libzip is loaded only while an .mxl archive is read: when it cannot be loaded (missing, or a
// library without its functions) the archive is refused with the package to install, and nothing
// is read.
#include <gtest/gtest.h>

#include <string>

#include "song/import.hpp"

namespace {

TEST(ZipLoad, UnloadableLibraryIsRefusedWithThePackage) {
    const std::string archive = std::string("PK\x03\x04", 4) + std::string(64, '\0');
    for (const char* soname : {"libvorex-sin-libzip.so.9", "libz.so.1"}) {
        SCOPED_TRACE(soname);
        std::string xml = "sin tocar", error;
        EXPECT_FALSE(vorex::song::unzip_musicxml(archive, soname, xml, error));
        EXPECT_EQ(xml, "sin tocar");
        EXPECT_NE(error.find("no se puede cargar libzip"), std::string::npos) << error;
        EXPECT_NE(error.find("instale el paquete libzip4"), std::string::npos) << error;
    }
}

TEST(ZipLoad, TheLoadedLibraryReadsTheArchive) {
    // The same bytes through the library the reader loads: a broken archive is libzip's own error.
    std::string xml, error;
    EXPECT_FALSE(vorex::song::unzip_musicxml(std::string("PK\x03\x04", 4), vorex::song::kZipSoname, xml, error));
    EXPECT_NE(error.find("archivo .mxl ilegible"), std::string::npos) << error;
}

}  // namespace
