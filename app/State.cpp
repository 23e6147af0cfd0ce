#include "app/State.h"

#include <QMetaEnum>

State::State(QObject* parent) : QObject(parent) {}

std::string State::currentWorkModeName() const
{
    return workModeName(workMode());
}

std::string workModeName(int mode)
{
    const char* key = QMetaEnum::fromType<State::WorkMode>().valueToKey(mode);
    return key ? std::string(key) : std::string();
}
