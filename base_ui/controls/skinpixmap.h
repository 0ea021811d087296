// One frame of a frame strip (a picture of N frames of equal width side by side),
// chosen by the owner; reports left clicks. Frames are counted from 1 (the leftmost).
#pragma once

#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

#include <string>

class CSkinPixmap : public QWidget {
    Q_OBJECT

public:
    explicit CSkinPixmap(const QString& picturePath = QString(), QWidget* parent = nullptr);
    ~CSkinPixmap() override;

    // false and nothing changed for a count below 1; false after storing the count
    // when the current frame lies outside 1..count. Otherwise shows that frame.
    bool Set_Frames(int frameCount, int currentFrame);
    // false (nothing changed) for a count below 1.
    bool Set_Frame_Count(int frameCount);
    // The frame count and rectangle stay as they are.
    void Load_Picture(const QString& picturePath);

    int Frame_Width() const;
    int Frame_Count() const { return m_frameCount; }
    int Current_Frame() const { return m_currentFrame; }
    QRect Frame_Rect() const { return m_frameRect; }
    const QPixmap& Picture() const { return *m_picture; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Compute_Frame_Rect();

    QPixmap* m_picture;
    int m_frameCount = 1;
    int m_currentFrame = 1;
    QRect m_frameRect;
    std::string m_path;
};
