#include "zavlin/hosttable.h"
#include "zxcore/zxfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

const char *const HostSettingsEnv = "ZAVLIN_HOSTS";
const char *const HostSettingsDefault = "/etc/zavlin.hosts";

// The program's own columns; addresses and login texts come from the file.
HostEntry HostTable[HostCount] = {
    {"", 4, QueryStripArticles, false, "", ""},
    {"", 4, QueryToAscii, true, "", ""},
    {"", 5, QueryAsTyped, false, "", ""},
    {"", 4, QueryToUtf8, false, "", ""},
    {"", 5, QueryAsTyped, false, "", ""},
    {"", 3, QueryAsTyped, false, "", ""},
    {"", 3, QueryAsTyped, false, "", ""},
    {"", 0, QueryAsTyped, false, "", ""},
    {"", 4, QueryAsTyped, false, "", ""},
    {"", 4, QueryAsTyped, false, "", ""},
    {"", 2, QueryAsTyped, false, "", ""},
    {"", 4, QueryAsTyped, false, "", ""},
    {"", 0, QueryAsTyped, false, "", ""},
    {"", 4, QueryToUtf8, false, "", ""},
    {"", 4, QueryToUtf8, false, "", ""},
};

char Entry10Domain[HostAddressSize] = "";

const char *HostSettingsPath()
{
    const char *p = getenv(HostSettingsEnv);
    return (p && *p) ? p : HostSettingsDefault;
}

static std::string Trim(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        b++;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        e--;
    return s.substr(b, e - b);
}

// A '#' at the start of a line or after a blank starts a comment that runs to
// the line end; a '#' inside a word (a password such as "p#ss") is kept.
static std::string StripComment(const std::string &line)
{
    for (size_t i = 0; i < line.size(); i++)
        if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t'))
            return line.substr(0, i);
    return line;
}

// Copies a value into a fixed field; a value that does not fit is not taken
// (a cut address or password would only fail later in a less clear way).
static void SetField(char *field, size_t size, const std::string &value)
{
    if (value.size() < size)
        memcpy(field, value.c_str(), value.size() + 1);
}

// The longest line taken: a key, its blanks and a value that fits a field.
static const size_t SettingsLineMax = 4096;

// Reads the next line (without its line feed) into *line; a line longer
// than SettingsLineMax is read to its end and comes back empty, as a line
// that sets nothing.  False at the end of the file or on a read error.
static bool ReadSettingsLine(FILE *in, std::string *line)
{
    line->clear();
    bool overlong = false;
    int c;
    while ((c = getc(in)) != EOF && c != '\n') {
        if (line->size() < SettingsLineMax)
            line->push_back((char)c);
        else
            overlong = true;
    }
    if (c == EOF && line->empty() && !overlong)
        return false;
    if (overlong)
        line->clear();
    return true;
}

// "host.N" with N a plain decimal 0..14; -1 otherwise.
static int HostKeyIndex(const std::string &key)
{
    if (key.compare(0, 5, "host.") != 0 || key.size() < 6 || key.size() > 7)
        return -1;
    int n = 0;
    for (size_t i = 5; i < key.size(); i++) {
        if (key[i] < '0' || key[i] > '9')
            return -1;
        n = n * 10 + (key[i] - '0');
    }
    return n < HostCount ? n : -1;
}

bool LoadHostSettings(const char *path)
{
    for (int i = 0; i < HostCount; i++) {
        HostTable[i].address[0] = 0;
        HostTable[i].user[0] = 0;
        HostTable[i].password[0] = 0;
    }
    Entry10Domain[0] = 0;
    if (!path)
        return false;
    // Opened without waiting and taken only as a regular file: a FIFO or a
    // device (/dev/zero) is a missing file.
    FILE *in = FileOpenRegularStream(path);
    if (!in)
        return false;
    std::string line;
    while (ReadSettingsLine(in, &line)) {
        std::string t = Trim(StripComment(line));
        if (t.empty())
            continue;
        size_t eq = t.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = Trim(t.substr(0, eq));
        std::string value = Trim(t.substr(eq + 1));
        int n = HostKeyIndex(key);
        if (n >= 0)
            SetField(HostTable[n].address, sizeof HostTable[n].address, value);
        else if (key == "entry10.domain")
            SetField(Entry10Domain, sizeof Entry10Domain, value);
        else if (key == "entry1.user")
            SetField(HostTable[1].user, sizeof HostTable[1].user, value);
        else if (key == "entry1.password")
            SetField(HostTable[1].password, sizeof HostTable[1].password, value);
    }
    fclose(in);
    return true;
}
