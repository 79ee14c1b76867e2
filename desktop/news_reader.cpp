// News of a window for a screen reader (see news_reader.h).
#include "desktop/news_reader.h"

#include <QStringList>

namespace desktop {
namespace {

// The media devices' own words for their modes, as the status line shows
// them; a blank line stands for the state of rest.
QString BlankStatusWord() { return QStringLiteral("stopped"); }
QString PlayingWord() { return QStringLiteral("playing"); }

}  // namespace

QString FileNameIn(const QString& path) {
    QString p = path.trimmed();
    if (p.size() >= 2 && p.startsWith(QLatin1Char('"')) && p.endsWith(QLatin1Char('"'))) p = p.mid(1, p.size() - 2);
    int slash = std::max(p.lastIndexOf(QLatin1Char('\\')), p.lastIndexOf(QLatin1Char('/')));
    return p.mid(slash + 1);
}

QString SongIn(const QString& title) {
    int open = title.indexOf(QLatin1String(" - ["));
    int close = title.lastIndexOf(QLatin1Char(']'));
    if (open < 0 || close < open + 4) return QString();
    return FileNameIn(title.mid(open + 4, close - open - 4));
}

QString StateIn(const QString& status) {
    QString line = status.trimmed();
    if (line.isEmpty()) return BlankStatusWord();
    int close = line.lastIndexOf(QLatin1Char(')'));
    int open = close < 0 ? -1 : line.lastIndexOf(QLatin1Char('('), close);
    if (open < 0) return line;
    return line.mid(open + 1, close - open - 1).trimmed();
}

bool NewsReader::MayBeNews(const Scene& now) {
    if (!known_ || now.titleSet || now.title != last_.title || now.hasList != last_.hasList ||
        now.rows != last_.rows || now.hasStatus != last_.hasStatus)
        return true;
    if (now.status == last_.status) return false;
    bool blank = now.status.trimmed().isEmpty();
    if (blank || last_.status.trimmed().isEmpty() || StateIn(now.status) != state_) return true;
    // The clock alone: a reading would tell nothing, and take the line as
    // it is, its state of play no longer the told song's own.
    last_ = now;
    stateFollowsSong_ = false;
    return false;
}

QString NewsReader::Read(const Scene& now) {
    QString song = SongIn(now.title);
    QString state = now.hasStatus ? StateIn(now.status) : state_;
    if (!known_) {
        known_ = true;
        last_ = now;
        song_ = song;
        state_ = state;
        return QString();
    }
    QStringList words;
    bool cleared = false;
    QString firstAdded;
    if (now.hasList && last_.hasList) {
        if (now.rows == 0 && last_.rows > 0) {
            words << QStringLiteral("queue cleared");
            cleared = true;
        } else if (now.rows > last_.rows) {
            int added = now.rows - last_.rows;
            QString count = added == 1 ? QStringLiteral("1 song added") : QStringLiteral("%1 songs added").arg(added);
            // The songs added are named by the first of them.
            if (now.rowText) firstAdded = FileNameIn(now.rowText(last_.rows));
            words << (firstAdded.isEmpty() ? count : count + QStringLiteral(", ") + firstAdded);
        }
    }
    bool songGone = song.isEmpty() && !song_.isEmpty();
    if (song != song_ || (now.titleSet && !song.isEmpty())) {
        // Adding songs sets the title again: the song that plays on, or the
        // one just named as added, is no news.
        bool saidWithTheAdded = !firstAdded.isEmpty() && (song == song_ || song == firstAdded);
        if (!song.isEmpty() && saidWithTheAdded) {
            stateFollowsSong_ = true;
        } else if (!song.isEmpty()) {
            words << song;
            stateFollowsSong_ = true;
        } else {
            // The song is gone from the title: nothing plays any more.
            if (!cleared && state_ != BlankStatusWord()) words << BlankStatusWord();
            state_ = BlankStatusWord();
            stateFollowsSong_ = false;
        }
        song_ = song;
    }
    if (now.hasStatus && now.status != last_.status) {
        // A song that was just told plays: that goes without saying; so
        // does the first line seen, when it shows playing or rest.
        bool fresh = state_.isEmpty() || stateFollowsSong_;
        bool expected = fresh && (state == PlayingWord() || (state_.isEmpty() && state == BlankStatusWord()));
        // With the song gone from the title, the line's last state is stale.
        if (songGone) state = BlankStatusWord();
        if (state != state_ && !expected && !cleared) words << state;
        state_ = state;
        if (!now.status.trimmed().isEmpty()) stateFollowsSong_ = false;
    }
    last_ = now;
    return words.join(QStringLiteral(", "));
}

namespace {

// The platform's scene in the program's own encoding, read as text.
Scene SceneOf(const platform::NewsScene& s) {
    Scene scene;
    scene.title = QString::fromLocal8Bit(s.title.c_str());
    scene.titleSet = s.titleSet;
    scene.hasStatus = s.hasStatus;
    scene.status = QString::fromLocal8Bit(s.status.c_str());
    scene.hasList = s.hasList;
    scene.rows = s.rows;
    if (s.rowText) scene.rowText = [rowText = s.rowText](int row) { return QString::fromLocal8Bit(rowText(row).c_str()); };
    return scene;
}

class ScreenReaderNews : public platform::NewsReader {
public:
    bool MayBeNews(const platform::NewsScene& now) override { return reader_.MayBeNews(SceneOf(now)); }
    std::string Read(const platform::NewsScene& now) override {
        return reader_.Read(SceneOf(now)).toLocal8Bit().toStdString();
    }

private:
    desktop::NewsReader reader_;
};

}  // namespace

std::unique_ptr<platform::NewsReader> MakeScreenReaderNews() { return std::make_unique<ScreenReaderNews>(); }

}  // namespace desktop
