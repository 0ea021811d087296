// The picture pool: resource paths of the UI's pictures, keyed by a numeric id.
//
// File format as the string pool's, plus "image" (the picture's path):
//   <s id="10066" image=":/src_personal/images/window/background.svg"/>
// Picture files are parsed as they stand (their own encoding declaration counts);
// no logo substitution is applied to them.
//
// GUI thread only; no lock.
#pragma once

#include <QByteArray>
#include <QString>

struct PixmapPoolItem {
    QByteArray text;    // UTF-8
    QByteArray object;  // UTF-8
    QByteArray image;   // UTF-8 path of the picture
    int locationX = -1;
    int locationY = -1;
};

class CKyPixmapPool {
public:
    // 0 on success, -1 on failure (entries read before a syntax error stay loaded).
    static int LoadXml(const QString& fileName);

    // Resets `out`; 0 when an entry with that id was found and copied, -1 otherwise.
    static int GetItem(int id, PixmapPoolItem& out);

    // Forgets every entry (tests and the fuzz harness start each case empty).
    static void Clear();
};
