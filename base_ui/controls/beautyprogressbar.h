// The scan page's progress bar: a rounded track with a gradient chunk that eases
// towards its value, and a light band that sweeps along the chunk while the
// animation runs. A timer drives both (UpdateTimterPage).
#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

class CBeautyProgressBar : public QWidget {
    Q_OBJECT

public:
    explicit CBeautyProgressBar(QWidget* parent = nullptr);
    ~CBeautyProgressBar() override;

    // Values are clamped to 0..maximum.
    void setMaximum(int maximum);
    int maximum() const { return m_maximum; }
    void setValue(int value);
    int value() const { return m_value; }
    // Jumps to the value without easing (a new scan starting at 0).
    void resetValue(int value);
    // What the chunk shows right now, 0..maximum.
    double displayedValue() const { return m_shown; }

    void setColors(const QColor& track, const QColor& chunkStart, const QColor& chunkEnd);

    void Start_Animation();
    void Stop_Animation();
    bool isAnimating() const;

    static constexpr int kTickMs = 30;

public slots:
    void UpdateTimterPage();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_maximum = 100;
    int m_value = 0;
    double m_shown = 0.0;
    int m_shinePos = 0;
    QColor m_track;
    QColor m_chunkStart;
    QColor m_chunkEnd;
    QTimer* m_timer;
};
