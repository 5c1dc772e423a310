// Output files: a finished file stays, an unfinished or failed one is removed, but only while its
// path still names the very regular file that was opened (never a FIFO, a device, a symbolic link
// or a file that has taken the name since).
#include "audio/output.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "support/run.hpp"
#include "support/wav_reader.hpp"

using vorex::audio::Output;
using vorex::test::TempDir;

namespace {

bool exists(const std::string& path) { return std::filesystem::exists(std::filesystem::symlink_status(path)); }

void put(Output& o, const std::string& text) {
    o.check(std::fwrite(text.data(), 1, text.size(), o.file()) == text.size());
}

}  // namespace

TEST(Output, FinishedFilesStayUnfinishedOnesAreRemoved) {
    TempDir d;
    {
        Output o;
        ASSERT_TRUE(o.open(d.file("bien.wav"), "wb"));
        put(o, "datos");
        EXPECT_TRUE(o.finish());
    }
    EXPECT_EQ(vorex::test::read_file(d.file("bien.wav")), "datos");
    {
        Output o;  // a failed run returns without finishing
        ASSERT_TRUE(o.open(d.file("bien.wav"), "wb"));
        put(o, "a medias");
    }
    EXPECT_FALSE(exists(d.file("bien.wav")));
    {
        Output o;  // a write error recorded earlier makes finish fail and remove the file
        ASSERT_TRUE(o.open(d.file("error.wav"), "wb"));
        put(o, "algo");
        errno = ENOSPC;
        EXPECT_FALSE(o.check(false));
        EXPECT_FALSE(o.finish());
        EXPECT_EQ(errno, ENOSPC);
    }
    EXPECT_FALSE(exists(d.file("error.wav")));

    Output o;
    EXPECT_FALSE(o.open(d.file("no/existe.wav"), "wb"));
    EXPECT_EQ(errno, ENOENT);
}

// An existing file is written over in place and cut to what was written, through the stream or at
// offsets of its own; its mode stays.
TEST(Output, AnOlderLongerFileKeepsOnlyTheNewBytes) {
    TempDir d;
    d.write("viejo.wav", std::string(100000, 'x'));
    ASSERT_EQ(::chmod(d.file("viejo.wav").c_str(), 0640), 0);
    {
        Output o;
        ASSERT_TRUE(o.open(d.file("viejo.wav"), "wb"));
        put(o, "nuevo");
        EXPECT_TRUE(o.finish());
    }
    EXPECT_EQ(vorex::test::read_file(d.file("viejo.wav")), "nuevo");
    struct stat st {};
    ASSERT_EQ(::stat(d.file("viejo.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    {
        Output o;
        ASSERT_TRUE(o.open(d.file("viejo.wav"), "wb"));
        put(o, "cab");
        ASSERT_EQ(std::fflush(o.file()), 0);
        ASSERT_EQ(::pwrite(::fileno(o.file()), "cuerpo", 6, 3), 6);
        o.written_to(9);
        EXPECT_TRUE(o.finish());
    }
    EXPECT_EQ(vorex::test::read_file(d.file("viejo.wav")), "cabcuerpo");
}

// Each case opens a path, changes what it names, then drops the output unfinished: what is at the
// path afterwards must be untouched.
TEST(Output, OnlyTheRegularFileItOpenedIsEverRemoved) {
    struct Case {
        const char* what;
        std::function<std::string(const TempDir&)> make;  // returns the path to open
        std::function<void(const TempDir&)> after_open;   // may put something else at the path
        std::function<bool(const TempDir&)> still_there;  // what must be left
    };
    const Case cases[] = {
        {"fifo",
         [](const TempDir& d) {
             EXPECT_EQ(::mkfifo(d.file("p").c_str(), 0600), 0);
             ::open(d.file("p").c_str(), O_RDONLY | O_NONBLOCK);  // a reader, so the open for writing returns
             return d.file("p");
         },
         [](const TempDir&) {},
         [](const TempDir& d) {
             struct stat st {};
             return ::lstat(d.file("p").c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
         }},
        {"symbolic link",
         [](const TempDir& d) {
             d.write("destino.wav", "");
             EXPECT_EQ(::symlink(d.file("destino.wav").c_str(), d.file("enlace.wav").c_str()), 0);
             return d.file("enlace.wav");
         },
         [](const TempDir&) {},
         [](const TempDir& d) { return exists(d.file("enlace.wav")) && exists(d.file("destino.wav")); }},
        {"replaced", [](const TempDir& d) { return d.file("salida.wav"); },
         [](const TempDir& d) {
             std::filesystem::rename(d.file("salida.wav"), d.file("movida.wav"));
             d.write("salida.wav", "otro");
         },
         [](const TempDir& d) { return vorex::test::read_file(d.file("salida.wav")) == "otro"; }},
        {"device", [](const TempDir&) { return std::string("/dev/null"); }, [](const TempDir&) {},
         [](const TempDir&) { return exists("/dev/null"); }},
    };
    for (const Case& c : cases) {
        TempDir d;
        {
            Output o;
            ASSERT_TRUE(o.open(c.make(d), "wb")) << c.what;
            put(o, "parcial");
            c.after_open(d);
        }
        EXPECT_TRUE(c.still_there(d)) << c.what;
    }
}

// A file opened before its run renders: only a regular file or a new path, never waiting on a FIFO
// without a reader; given up, it is removed when made for the run or touched, else kept as it was.
TEST(Output, OpenedBeforeTheRunOnlyForRegularFiles) {
    TempDir d;
    EXPECT_EQ(::mkfifo(d.file("p").c_str(), 0600), 0);
    for (const std::string& path : {d.file("p"), std::string("/dev/null"), std::string("-"), d.file("no/existe.wav")}) {
        Output o;
        EXPECT_FALSE(o.open_regular(path)) << path;
    }
    struct Case {
        bool existed, touched, kept;
    };
    for (const Case c : {Case{false, false, false}, Case{true, false, true}, Case{true, true, false}}) {
        const std::string path = d.file("salida.wav");
        std::filesystem::remove(path);
        if (c.existed) d.write("salida.wav", "anterior");
        Output o;
        ASSERT_TRUE(o.open_regular(path));
        o.abandon(c.touched);
        EXPECT_EQ(exists(path), c.kept) << c.existed << c.touched;
        if (c.kept) { EXPECT_EQ(vorex::test::read_file(path), "anterior"); }
    }
}
