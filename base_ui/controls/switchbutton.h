// The on/off switch: one frame of a strip (frame 1 on, the last frame off). A change
// of state steps through the frames on a short timer so the knob appears to slide.
#pragma once

#include <QWidget>

class QTimer;
class CSkinPixmap;

class CSwitchButton : public QWidget {
    Q_OBJECT

public:
    explicit CSwitchButton(const QString& picturePath, QWidget* parent = nullptr);
    ~CSwitchButton() override;

    // Animates towards the new position; the same state again does nothing.
    void setState(bool on);
    bool getState() const { return m_state; }

    // A count below 1 is refused.
    void setFrameCount(int count);
    int getFrameCount() const { return m_frameCount; }
    void setFrameInterval(int milliseconds);
    int getFrameInterval() const { return m_interval; }

    void setClickEnabled(bool enabled);
    bool isClickEnabled() const { return m_enabled; }

    int currentFrame() const { return m_currentFrame; }
    bool isAnimating() const { return m_timer != nullptr; }
    CSkinPixmap* picture() const { return m_picture; }

signals:
    void clicked();
    void clicked(bool on);

public slots:
    void sltOnSelected();
    void sltOnUnSelected();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void stopTimer();
    void startTimer(void (CSwitchButton::*step)());

    bool m_state = true;
    int m_currentFrame = 1;
    int m_frameCount = 6;
    int m_interval = 20;
    CSkinPixmap* m_picture = nullptr;
    QTimer* m_timer = nullptr;
    bool m_enabled = true;
};
