#include "history/Database.h"

namespace orvanedec::history {

QString DefaultDatabasePath()
{
    return {};
}

Database::Database() = default;
Database::~Database()
{
    close();
}

Status Database::open(const QString& path, const OpenOptions&)
{
    path_ = path;
    return { Failure::Other, QStringLiteral("not yet"), {} };
}

void Database::close() { }
bool Database::isOpen() const
{
    return false;
}
QString Database::path() const
{
    return path_;
}
int Database::schemaVersion() const
{
    return schemaVersion_;
}
QSqlDatabase Database::connection() const
{
    return QSqlDatabase::database(connectionName_, false);
}
Status Database::statusOf(const QSqlError& error, const QString& doing) const
{
    return { Failure::Other, doing + error.text(), {} };
}
void Database::addRowExtension(RowExtension extension)
{
    extensions_.append(std::move(extension));
}
const QList<RowExtension>& Database::rowExtensions() const
{
    return extensions_;
}

} // namespace orvanedec::history
