/* The song queue. Its entries live only as rows of the list control: the
   object keeps the control's id, the current index and the count, and looks
   the control up afresh for each operation. */
#include "circbuf.h"

#include <string.h>

#include "drasklib.h"
#include "resource.h"

// Steps a current index through the rows of a list box and mirrors it in the control's selection.
// Add appends an upper-cased row; Next, Prev and TakeSelection move the index, and Current reads
// its row back. An index equal to count means past the end, where Current returns an empty string.
// Add and Current both write g_songText, so a returned pointer keeps its text only until either
// runs again.
char g_songText[kSongTextSize];

static const char kModuleName[] = "circbuf";

void UpperCaseAscii(char* text)
{
    for (; *text != '\0'; ++text) {
        if (*text >= 'a' && *text <= 'z')
            *text = (char)(*text - 0x20);
    }
}

SongQueue::SongQueue(LONG id) : controlId(id), current(0), count(0) {}

void SongQueue::Clear()
{
    HWND list = GetDlgItem(g_hwndMain, controlId);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    count = 0;
    current = 0;
}

void SongQueue::Add(const char* text)
{
    HWND list = GetDlgItem(g_hwndMain, controlId);
    // Taken before count grows: with three rows and current 3, the new row 3 becomes the selected
    // one.
    int wasPastEnd = (current == count);

    FatalCheck(strlen(text) >= kSongTextSize, IDS_INTERNAL_SUPPORT, kModuleName, 40);
    strcpy(g_songText, text);
    UpperCaseAscii(g_songText);
    SendMessageA(list, LB_INSERTSTRING, (WPARAM)count, (LPARAM)g_songText);
    ++count;

    if (wasPastEnd || count == 1)
        SendMessageA(list, LB_SETCURSEL, (WPARAM)current, 0);
}

void SongQueue::Rewind()
{
    current = 0;
}

void SongQueue::Next(LONG wrap)
{
    HWND list = GetDlgItem(g_hwndMain, controlId);
    ++current;
    if (current >= count && wrap != 0)
        current = 0;
    // Without wrap, stepping off the last row leaves current at count and the old selection
    // showing.
    if (current >= 0 && current < count)
        SendMessageA(list, LB_SETCURSEL, (WPARAM)current, 0);
}

void SongQueue::Prev()
{
    HWND list = GetDlgItem(g_hwndMain, controlId);
    --current;
    // On an empty queue this yields -1, which LB_SETCURSEL takes as no selection.
    if (current < 0)
        current = count - 1;
    SendMessageA(list, LB_SETCURSEL, (WPARAM)current, 0);
}

void SongQueue::TakeSelection()
{
    HWND list = GetDlgItem(g_hwndMain, controlId);
    LONG selected = (LONG)SendMessageA(list, LB_GETCURSEL, 0, 0);
    if (selected >= 0 && selected < count) {
        current = selected;
        SendMessageA(list, LB_SETCURSEL, (WPARAM)current, 0);
    }
}

char* SongQueue::Current()
{
    HWND list = GetDlgItem(g_hwndMain, controlId);
    g_songText[0] = '\0';
    if (current >= 0 && current < count) {
        // LB_GETTEXT has no size argument; the length check in Add keeps each row within the
        // buffer.
        SendMessageA(list, LB_GETTEXT, (WPARAM)current, (LPARAM)g_songText);
        SendMessageA(list, LB_SETCURSEL, (WPARAM)current, 0);
        UpperCaseAscii(g_songText);
    }
    return g_songText;
}
