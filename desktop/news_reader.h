// What a screen reader should hear when a window changes, read from what
// the window shows: its title (the song between the brackets), its status
// line (the state of play in its last parentheses) and its list (the
// queue). A clock that ticks is not news; a new song, a new state of play,
// a cleared queue or songs added (with the first of them) are, each told
// once. The platform tells what changed (platform/desktop.h); the words
// are the program's, so they are read here.
#ifndef VELMORA_DESKTOP_NEWS_READER_H
#define VELMORA_DESKTOP_NEWS_READER_H

#include <QString>

#include <functional>
#include <memory>

#include "platform/desktop.h"

namespace desktop {

// What a top-level window shows, as far as news goes.
struct Scene {
    QString title;
    bool titleSet = false;  // the title was set since the scene before, even to the same text
    bool hasStatus = false;
    QString status;
    bool hasList = false;
    int rows = 0;
    // The text of a row of the list (rows are added at its end).
    std::function<QString(int row)> rowText;
};

// "Velmora 2 - [\HOME\ANN\WALTZ.MID] " -> "WALTZ.MID"; empty without brackets.
QString SongIn(const QString& title);
// "\HOME\ANN\WALTZ.MID" -> "WALTZ.MID"; the quotes an entry may bring
// around a name with blanks are left out.
QString FileNameIn(const QString& path);
// "Time:  00:00:01 / 00:03:00 (paused)" -> "paused"; a blank line is the
// state of rest ("stopped"); a line without parentheses is its own words.
QString StateIn(const QString& status);

// Follows one window: each reading gives the words that are news since the
// scene before, or an empty text. The first scene is taken as known. A
// title set with a song names it even when it is the same song again: the
// program sets it as the song starts.
class NewsReader {
public:
    // Whether the change that led to `now` may be news, so that a reading
    // should follow: a title set or changed, rows come or gone, the status
    // line's state of play changed or the line gone blank or written again.
    // A line whose clock alone moved is not: it is taken in at once, as a
    // reading would take it, without words.
    bool MayBeNews(const Scene& now);
    QString Read(const Scene& now);

private:
    bool known_ = false;
    Scene last_;
    QString song_;
    QString state_;
    // A new song was told: its status line's playing goes without saying.
    bool stateFollowsSong_ = false;
};

// A NewsReader as the platform's reader of a top-level window.
std::unique_ptr<platform::NewsReader> MakeScreenReaderNews();

}  // namespace desktop

#endif
