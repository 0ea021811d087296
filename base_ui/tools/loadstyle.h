// The application style sheet: a CSS template whose %name% placeholders are filled
// from a value list.
//
// Style XML: direct "s" children of the root with both "name" and "value":
//   <s name="primary_color" value="#1F6FEB"/>
// The values go into one process-wide map (a later entry of the same name wins) that
// is kept for the process, so every sheet loaded later also sees earlier values.
// A placeholder without a value stays in the text unchanged.
//
// Start-up calls load(Public + "style.xml", Public + "vemo_client_ui.css", css) and
// load(base Public + "base_ui_style.xml", base Public + "base_ui.css", css).
#pragma once

#include <QString>

class CLoadStyle {
public:
    // true only when both the values and the CSS were read; `style` receives the text.
    static bool load(const QString& styleXml, const QString& cssFile, QString& style);

    // Reads the values of one style XML into the map.
    static bool loadXml(const QString& styleXml);

    // The value of one placeholder, for code that paints with the palette
    // ("primary_color" ...); empty when unknown.
    static QString Get_Value(const QString& name);

    // Forgets every value (tests and the fuzz harness start each case empty).
    static void Clear();
};
