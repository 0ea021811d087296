/*
 * Animates an on/off switch by stepping a CSkinPixmap through its frames on a QTimer; frame 1 is
 * on and the last frame is off. setState picks the start frame and the step slot, and startTimer
 * creates a new timer for each run. Each step either shows the next frame and restarts the timer
 * or ends the run through stopTimer.
 */
#include "base_ui/controls/switchbutton.h"

#include <QMouseEvent>
#include <QTimer>

#include "base_ui/controls/skinpixmap.h"
#include "foundation/log.h"

CSwitchButton::CSwitchButton(const QString& picturePath, QWidget* parent) : QWidget(parent) {
    if (picturePath.isEmpty()) {
        KYLOG_ERROR << "switch button picture path is empty.";
    }
    m_picture = new CSkinPixmap(picturePath, this);
    m_picture->Set_Frames(m_frameCount, m_currentFrame);
    resize(m_picture->Frame_Rect().size());
    setCursor(Qt::PointingHandCursor);
}

CSwitchButton::~CSwitchButton() {
    stopTimer();
}

void CSwitchButton::setState(bool on) {
    if (on == m_state) {
        return;
    }
    m_state = on;
    // A change during a run drops the old timer, and the new run starts from its end frame, not
    // from where the knob was.
    stopTimer();
    if (on) {
        m_currentFrame = m_frameCount;
        // With 6 frames and 20 ms, the ticks show frames 5, 4, 3, 2 and 1, and the sixth tick,
        // about 120 ms in, ends the run.
        startTimer(&CSwitchButton::sltOnSelected);
    } else {
        m_currentFrame = 1;
        startTimer(&CSwitchButton::sltOnUnSelected);
    }
}

void CSwitchButton::setFrameCount(int count) {
    if (count < 1) {
        KYLOG_ERROR << "invalid switch frame count:" << count;
        return;
    }
    m_frameCount = count;
    m_picture->Set_Frame_Count(count);
    resize(m_picture->Frame_Rect().size());
}

void CSwitchButton::setFrameInterval(int milliseconds) {
    m_interval = milliseconds;
}

void CSwitchButton::setClickEnabled(bool enabled) {
    m_enabled = enabled;
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void CSwitchButton::sltOnSelected() {
    --m_currentFrame;
    if (m_currentFrame > 0) {
        m_picture->Set_Frames(m_frameCount, m_currentFrame);
        // The interval is read at each restart, so setFrameInterval applies from the next frame.
        m_timer->start(m_interval);
    } else {
        stopTimer();
    }
}

void CSwitchButton::sltOnUnSelected() {
    ++m_currentFrame;
    if (m_currentFrame <= m_frameCount) {
        m_picture->Set_Frames(m_frameCount, m_currentFrame);
        m_timer->start(m_interval);
    } else {
        stopTimer();
    }
}

void CSwitchButton::mousePressEvent(QMouseEvent*) {
    if (!m_enabled) {
        return;
    }
    const bool on = !m_state;
    setState(on);
    emit clicked();
    emit clicked(on);
}

void CSwitchButton::stopTimer() {
    if (m_timer != nullptr) {
        m_timer->stop();
        // The timer may be the one whose timeout is running right now.
        m_timer->deleteLater();
        m_timer = nullptr;
    }
}

void CSwitchButton::startTimer(void (CSwitchButton::*step)()) {
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, step);
    m_timer->start(m_interval);
}
