// Turns a script's result, as Qt WebEngine hands it over, into JSON text: a string becomes a JSON string
// literal in double quotes, no result (undefined, or a script that threw) becomes null.
#pragma once

#include <QString>
#include <QVariant>

QString scriptResultToJson(const QVariant &result);
