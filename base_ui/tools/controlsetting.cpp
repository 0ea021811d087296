/*
 * Each reader fetches one pool entry per call and returns the field asked for. The string readers
 * ignore GetItem's result, while the picture readers return fixed fallbacks when GetItem reports a
 * non-zero result.
 */
#include "base_ui/tools/controlsetting.h"

#include "base_ui/tools/kypixmappool.h"
#include "base_ui/tools/kystringpool.h"

QString CControlSetting::Get_Text(int id) {
    StringPoolItem item;
    CKyStringPool::GetItem(id, item);
    return QString::fromUtf8(item.text);
}

QString CControlSetting::Get_Object_Name(int id) {
    StringPoolItem item;
    CKyStringPool::GetItem(id, item);
    return QString::fromUtf8(item.object);
}

int CControlSetting::Get_Number(int id) {
    StringPoolItem item;
    CKyStringPool::GetItem(id, item);
    // QString::toInt gives 0 for text that is not an integer.
    return QString::fromUtf8(item.text).toInt();
}

QPoint CControlSetting::Get_Text_Pos(int id) {
    StringPoolItem item;
    CKyStringPool::GetItem(id, item);
    return QPoint(item.locationX, item.locationY);
}

QString CControlSetting::Get_Pixmap_Path(int id) {
    PixmapPoolItem item;
    if (CKyPixmapPool::GetItem(id, item) != 0) {
        return QStringLiteral("error");
    }
    return QString::fromUtf8(item.image);
}

QPoint CControlSetting::Get_Pixmap_Pos(int id) {
    PixmapPoolItem item;
    if (CKyPixmapPool::GetItem(id, item) != 0) {
        return QPoint(0, 0);
    }
    return QPoint(item.locationX, item.locationY);
}
