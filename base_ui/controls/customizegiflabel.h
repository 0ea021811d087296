// An animated frame strip: cycles through the frames [range start, range end) of a
// picture of N frames, one every 200 ms, from construction on. Frames count from 0.
#pragma once

#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

class QTimer;

class CCustomizeGifLabel : public QWidget {
    Q_OBJECT

public:
    // A frame count below 1 is refused and taken as 1 (one still frame).
    CCustomizeGifLabel(const QString& picturePath, int frameCount, QWidget* parent = nullptr);
    ~CCustomizeGifLabel() override;

    // Replaces the picture; N becomes the frame count and the range end. The range
    // start and the current frame stay. false (nothing changed) for N below 1.
    bool Set_Picture(const QString& picturePath, int frameCount);
    void Set_Range(int start, int end);
    // Shows `frame` and stops the animation there.
    void Set_Frame(int frame);
    // (Re)starts the animation from the current frame.
    void Start();
    void Fit_To_Frame();
    // Frame k of the strip.
    QPixmap Frame_Picture(int frame) const;

    int Current_Frame() const { return m_currentFrame; }
    int Frame_Count() const { return m_frameCount; }
    int Range_Start() const { return m_rangeStart; }
    int Range_End() const { return m_rangeEnd; }
    bool Is_Running() const;
    QRect Frame_Rect() const { return m_frameRect; }

public slots:
    void onTimerUpdateOut();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Compute_Frame_Rect();

    int m_interval = 200;
    QPixmap* m_picture = nullptr;
    QRect m_frameRect;
    int m_currentFrame = 0;
    QTimer* m_timer = nullptr;
    int m_frameCount = 1;
    int m_rangeStart = 0;
    int m_rangeEnd = 1;
};
