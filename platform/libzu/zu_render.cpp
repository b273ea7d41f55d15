// The segment display drawn on a terminal: each 32-byte image becomes one
// line (time, information row, lit icons), redrawn in place. Enabled by
// naming the terminal in ZU_SIM_DISPLAY (e.g. /dev/tty).
#include "zu_sim.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <ctype.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

struct Glyph {
    uint16_t word;
    const char *text;
};

// Time characters; where two characters share a glyph the digit wins.
const Glyph kTimeGlyphs[] = {
    {0x7EFC, "0"}, {0x3060, "1"}, {0x6DDA, "2"},  {0x79F2, "3"}, {0x3366, "4"}, {0x5BB6, "5"},
    {0x5FBE, "6"}, {0x70E0, "7"}, {0x7FFE, "8"},  {0x7BF6, "9"}, {0x77EE, "A"}, {0x3D7A, "d"},
    {0x4F9E, "E"}, {0x478E, "F"}, {0x376E, "H"},  {0x0E1C, "L"}, {0x76EC, "N"}, {0x4081, "T"},
    {0x3E7C, "U"}, {0x1F3E, "b"}, {0x152A, "n"},  {0x1D3A, "o"}, {0x0102, "-"}, {0x63C6, "\u00b0"},
    {0x0204, "'"}, {0x2040, "'"}, {0x2244, "\""},
};

const Glyph kInfoGlyphs[] = {
    {0x7E00, "0"}, {0x3010, "1"}, {0x6D80, "2"}, {0x7880, "3"}, {0x3380, "4"}, {0x5B80, "5"},
    {0x5F80, "6"}, {0x7200, "7"}, {0x7F80, "8"}, {0x7B80, "9"}, {0x7780, "A"}, {0x78A4, "B"},
    {0x4E00, "C"}, {0x7824, "D"}, {0x4F80, "E"}, {0x4780, "F"}, {0x5E80, "G"}, {0x3780, "H"},
    {0x4824, "I"}, {0x3800, "J"}, {0x0712, "K"}, {0x0E00, "L"}, {0x3650, "M"}, {0x3642, "N"},
    {0x6780, "P"}, {0x7E02, "Q"}, {0x6782, "R"}, {0x4024, "T"}, {0x3E00, "U"}, {0x0618, "V"},
    {0x360A, "W"}, {0x005A, "X"}, {0x2384, "Y"}, {0x4818, "Z"},
};

struct Icon {
    uint16_t bits;
    const char *name;
};

const Icon kIcons[] = {
    {0x4000, "alarm1"}, {0x2000, "alarm2"}, {0x1000, "bed"},      {0x0800, "moon"},
    {0x0400, "music"},  {0x0200, "lamp"},   {0x0100, "contrast"}, {0x0080, "bt"},
    {0x0040, "wifi"},   {0x0028, "am"},     {0x0014, "pm"},
};

/* Glyphs a digit shares with a letter: read as the letter when the row's
 * character beside it is a letter ("SET", "HELLO", "ON"). */
const Glyph kLetterTwins[] = {
    {0x7EFC, "O"}, {0x3060, "I"}, {0x7FFE, "B"}, /* time font */
    {0x7E00, "O"}, {0x5B80, "S"},                /* information font */
};

bool is_letter(const std::string &c)
{
    return c.size() == 1 && isalpha(static_cast<unsigned char>(c[0]));
}

const char *letter_twin(uint16_t word)
{
    for (const Glyph &g : kLetterTwins)
        if (g.word == word)
            return g.text;
    return nullptr;
}

/* Replaces digits by their letter twins where the neighbours are letters. */
void read_letters(std::vector<std::string> &row, const std::vector<uint16_t> &words)
{
    std::vector<std::string> first = row;
    for (size_t i = 0; i < row.size(); ++i) {
        const char *twin = letter_twin(words[i]);
        if (!twin)
            continue;
        bool left = i > 0 && is_letter(first[i - 1]);
        bool right = i + 1 < row.size() && is_letter(first[i + 1]);
        if (left || right)
            row[i] = twin;
    }
}

template <size_t N> std::string lookup(const Glyph (&table)[N], uint16_t word)
{
    if (word == 0)
        return " ";
    for (const Glyph &g : table)
        if (g.word == word)
            return g.text;
    return "*"; /* a segment pattern that is no character */
}

uint16_t word_at(const uint8_t *image, int index)
{
    /* The board's words are little-endian. */
    return static_cast<uint16_t>(image[2 * index] | image[2 * index + 1] << 8);
}

std::mutex g_terminal_mutex;
int g_terminal_fd = -1;
std::string g_last_line; /* guarded by g_terminal_mutex */

void draw(const uint8_t *image, size_t size)
{
    std::string line = "\r\33[K" + zu_sim::describe_image(image, size);
    std::lock_guard<std::mutex> lock(g_terminal_mutex);
    if (line == g_last_line)
        return;
    g_last_line = line;
    ssize_t ignored = write(g_terminal_fd, line.data(), line.size());
    (void)ignored;
}

__attribute__((constructor)) void draw_on_terminal_when_asked()
{
    const char *path = getenv("ZU_SIM_DISPLAY");
    if (!path || !*path)
        return;
    g_terminal_fd = open(path, O_WRONLY | O_CLOEXEC);
    if (g_terminal_fd >= 0)
        zu_sim::set_display_sink(draw);
}

} // namespace

namespace zu_sim {

std::string describe_image(const uint8_t *image, size_t size)
{
    if (!image || size != 32)
        return "(no image)";
    std::vector<std::string> time;
    std::vector<uint16_t> time_words;
    for (int i = 0; i < 4; ++i) {
        uint16_t w = word_at(image, i);
        std::string c = lookup(kTimeGlyphs, w);
        if (c == "*") { /* bit 0 is the colon or the T mark */
            w &= 0xFFFE;
            c = lookup(kTimeGlyphs, w);
        }
        time.push_back(c);
        time_words.push_back(w);
    }
    read_letters(time, time_words);
    std::vector<std::string> info;
    std::vector<uint16_t> info_words;
    for (int i = 4; i <= 12; ++i) {
        uint16_t w = word_at(image, i) & 0xFFFE;
        info.push_back(lookup(kInfoGlyphs, w));
        info_words.push_back(w);
    }
    read_letters(info, info_words);

    std::string out = "  " + time[0] + time[1];
    out += (word_at(image, 0) & 1) && (word_at(image, 1) & 1) ? ":" : " ";
    out += time[2] + time[3] + "   ";
    for (size_t i = 0; i < info.size(); ++i) {
        out += info[i];
        if (i == 6)
            out += word_at(image, 10) & 1 ? "." : " ";
    }
    out += "  ";
    uint16_t icons = word_at(image, 13);
    for (const Icon &icon : kIcons)
        if ((icons & icon.bits) == icon.bits)
            out += std::string(" ") + icon.name;
    return out;
}

} // namespace zu_sim
