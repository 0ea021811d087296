// The privacy page's menu: its title over a tool grid of the privacy tools. A click
// is only reported (the page shows the tool's own widget); nothing is started.
#pragma once

#include <QString>
#include <QWidget>

class ToolsWidget;

class PrivacyMenu : public QWidget {
    Q_OBJECT

public:
    PrivacyMenu(const QString& idList, QWidget* parent = nullptr);
    ~PrivacyMenu() override;

signals:
    void sigToolButtonClicked(int id);

private:
    ToolsWidget* m_tools = nullptr;
};
