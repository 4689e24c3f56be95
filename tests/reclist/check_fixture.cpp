/*
 * Points the reader's and the note buffer's globals at storage that lives for the whole program,
 * and silences message counting, when a fixture is built; the destructor runs ProcFields with 0
 * and 1, then empties and detaches the note buffer. Load writes the record to a temporary file,
 * reads and parses it, then drops the notes that parsing stored. TakeMessages splits the note
 * buffer at kNoteSeparator.
 */
#include "check_fixture.h"

#include <cstdio>
#include <cstring>

#include "reclist/fields.h"
#include "reclist/hunproc_msg.h"
#include "reclist/isoread.h"
#include "support/tempdir.h"

namespace {
std::vector<char> g_readBuffer(kReadBufferSize);
std::vector<char> g_notes(kNoteBufferSize);
}  // namespace

CheckFixture::CheckFixture()
{
    ReadBuffer = g_readBuffer.data();
    NoteBuffer.text = g_notes.data();
    NoteBuffer.capacity = kNoteBufferSize;
    ReportLevel = 0;
    SetMessageCounts(nullptr, 200);
    EmptyNoteBuffer();
}

CheckFixture::~CheckFixture()
{
    ProcFields(0, 1, nullptr, 0);
    EmptyNoteBuffer();
    NoteBuffer.text = nullptr;
    NoteBuffer.capacity = 0;
}

bool CheckFixture::Load(const IsoRecord &record)
{
    TempDir dir;
    const std::string path = dir.write("record.iso", record.bytes());
    FILE *in = std::fopen(path.c_str(), "rb");
    if (in == nullptr)
        return false;
    ResetIsoReader();
    const int rc = ReadIsoRecord(in);
    std::fclose(in);
    if (rc != 0)
        return false;
    int udc = 0;
    const int pc = ProcFields(20000, 0, &udc, 0);
    EmptyNoteBuffer();
    return pc == 0;
}

std::vector<std::string> CheckFixture::TakeMessages()
{
    std::vector<std::string> out;
    const std::string all = NoteBuffer.text ? NoteBuffer.text : "";
    size_t start = 0;
    // Worked split: "a|b|" gives "a" and "b" with no empty last entry, while "a||b" keeps an empty
    // middle entry.
    while (start < all.size()) {
        size_t end = all.find(kNoteSeparator, start);
        if (end == std::string::npos)
            end = all.size();
        out.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    EmptyNoteBuffer();
    return out;
}

std::string CheckFixture::RecordBytes() const
{
    return std::string(IsoRecordStart(), static_cast<size_t>(IsoRecordLength()));
}
