#include "history/Migrations.h"

namespace orvanedec::history {

const QList<Migration>& Migrations()
{
    static const QList<Migration> steps {};
    return steps;
}
int LatestSchemaVersion()
{
    return 0;
}
bool Migrate(QSqlDatabase&, QString*)
{
    return false;
}

} // namespace orvanedec::history
