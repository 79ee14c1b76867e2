/* The song queue: the rows of the main window's list control and the
   position of the current song among them. */
#ifndef VELMORA_CIRCBUF_H
#define VELMORA_CIRCBUF_H

#include <windows.h>

enum { kSongTextSize = 1024 };

/* The text of the row being added or asked for; shared by every queue. */
extern char g_songText[kSongTextSize];

class SongQueue {
public:
    explicit SongQueue(LONG controlId);

    void Clear();
    void Add(const char* text);
    void Rewind();
    void Next(LONG wrap);
    void Prev();
    void TakeSelection();
    char* Current();

    LONG controlId;
    LONG current;
    LONG count;
};

/* Upper-cases the letters a-z in place and leaves every other byte alone,
   whatever the locale. */
void UpperCaseAscii(char* text);

#endif
