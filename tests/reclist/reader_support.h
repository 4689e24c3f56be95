// In-process helpers of the RECLIST tests: a read buffer and a note buffer
// as the main program sets them up, records fed to the reader from a real
// file, and the message numbers stored for the current record.
#ifndef ZX_TESTS_RECLIST_READER_SUPPORT_H
#define ZX_TESTS_RECLIST_READER_SUPPORT_H

#include "reclist/fields.h"
#include "reclist/hunproc_msg.h"
#include "reclist/isoread.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ReadBuffer = static_cast<char *>(std::malloc(kReadBufferSize));
        note_ = static_cast<char *>(std::malloc(kNoteBufferSize));
        NoteBuffer.text = note_;
        NoteBuffer.capacity = kNoteBufferSize;
        EmptyNoteBuffer();
        ReportLevel = 0;
        SetMessageCounts(nullptr, 0);
        PunctuationStrip = 0;
        ResetIsoReader();
    }
    void TearDown() override
    {
        if (in_)
            std::fclose(in_);
        ProcFields(0, 0, nullptr, 1);
        NoteBuffer.text = nullptr;
        NoteBuffer.capacity = 0;
        std::free(note_);
        std::free(ReadBuffer);
        ReadBuffer = nullptr;
    }
    // Opens a file holding the bytes as the reader's input.
    void Open(const std::string &bytes)
    {
        std::string path = dir_.write("in.iso", bytes);
        in_ = std::fopen(path.c_str(), "rb");
        ASSERT_NE(in_, nullptr);
    }
    int Read() { return ReadIsoRecord(in_); }
    // The current record's bytes.
    std::string Current() const { return std::string(IsoRecordStart(), static_cast<size_t>(IsoRecordLength())); }
    // Opens the bytes and makes their first record current; returns the code.
    int Load(const std::string &bytes)
    {
        Open(bytes);
        return Read();
    }

    TempDir dir_;
    FILE *in_ = nullptr;
    char *note_ = nullptr;
};

// Numbers of the messages stored in the note buffer, in order.
inline std::vector<int> StoredNumbers()
{
    std::vector<int> v;
    const char *p = NoteBuffer.text;
    if (!p)
        return v;
    while (*p) {
        // prefix of ten characters, then the number in hexadecimal
        const char *num = p + 10;
        v.push_back(static_cast<int>(std::strtol(num, nullptr, 16)));
        const char *sep = std::strchr(p, kNoteSeparator);
        if (!sep)
            break;
        p = sep + 1;
    }
    return v;
}

// The stored messages as separate texts.
inline std::vector<std::string> StoredMessages()
{
    std::vector<std::string> v;
    std::string all = NoteBuffer.text ? NoteBuffer.text : "";
    if (all.empty())
        return v;
    size_t start = 0;
    for (;;) {
        size_t sep = all.find(kNoteSeparator, start);
        v.push_back(all.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
        if (sep == std::string::npos)
            break;
        start = sep + 1;
    }
    return v;
}

#endif
