#pragma once

// The "View Clockings" session: the clockings (or the Honour logons and
// events) of a period and of chosen employees, loaded from the day copies,
// corrected by the supervisor and handed to the recovery. The lists are
// ListModels a window can show; every question and the "Pick Date & Time"
// go through the Operator.

#include "DayCopies.h"
#include "app/DateTime.h"
#include "app/ListModel.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace pendrel {
class Clock;
class Operator;
class SitePaths;
} // namespace pendrel

namespace pendrel::intake {

inline const QString ViewCaption = QStringLiteral("Tolvex Data Centre");

enum class ViewMode { Clocks, Honour };
enum class ViewChoice { AllEmployees, Group, Employee };
enum class ViewMasterOrder { Surname, StaffNo, Forenames };

struct ViewMasterRow {
    QString staffNo;
    QString postName;
    QString forenames;
    QString surname;
};

// The employee database the session reads employees and groups from (the
// recover connection) and the lookups it needs. Methods throw Error.
class ViewDirectory {
public:
    virtual ~ViewDirectory() = default;
    virtual QStringList databases() = 0;
    virtual void open(const QString& database) = 0;
    virtual void close() = 0;
    virtual QStringList groupNames() = 0;
    virtual QList<ViewMasterRow> employees(ViewMasterOrder order) = 0;
    virtual QStringList groupMembers(const QString& group) = 0;
    virtual bool groupExists(const QString& group) = 0;
    virtual void createGroup(const QString& group, const QStringList& staffNos) = 0;
    // "IArea   ADesc" of every area.
    virtual QStringList areaChoices() = 0;
    // The staff number of a Honour logon name, "%%error%%" when none.
    virtual QString logonStaffNo(const QString& logonName) = 0;
};

// The settings the session reads from the site's files.
struct ViewSiteSettings {
    bool recoverOld = false; // global.ini [General] RecoverOld
    int dmins = 2;           // Quintel.ini [Settings] Dmins
    int areaColumnWidth = 0; // global.ini [Setting] VWColWidth
    DayCopySettings copies;
    static ViewSiteSettings read(const SitePaths& paths);
};

struct ViewEmployee {
    QString staffNo;
    QString name;
    friend bool operator==(const ViewEmployee&, const ViewEmployee&) = default;
};

// A row of the Clockings list.
struct ViewClocking {
    QString staffNo;
    QString name;
    DateTime time;     // to the minute
    QString manual;    // "FALSE" loaded, "TRUE" added by hand, empty from the Quick Clock grid
    QString area;
    friend bool operator==(const ViewClocking&, const ViewClocking&) = default;
};

struct ViewEvent {
    QString staffNo;
    QString name;
    QString from; // as the History page holds it
    QString to;
    QString action;
};

struct ViewHonourLogon {
    HonourLogonRow row;
    QString name;
};

struct ViewHonourEvent {
    HonourEventRow row;
    QString name;
};

// Where the operator is in the window when "Add Clocking" is pressed.
struct ViewCursor {
    bool problemsActive = false;
    int problemRow = -1;
    int clockingRow = -1;
    int gridRow = -1;
    int gridColumn = -1;
};

// The texts the session shows.
namespace viewtext {
inline const QString EndAfterNow = QStringLiteral("End Time cannot be set Greater than the Current Time");
inline const QString EndNotAfterStart = QStringLiteral("End Time cannot be set Greater than the Start Time");
inline const QString EnterGroupName = QStringLiteral("Please enter a Group name");
inline const QString GroupExists = QStringLiteral("Group name already exists");
inline const QString ConfirmDelete = QStringLiteral("Are you sure you wish to Delete this Item?");
inline const QString InvalidGridTime = QStringLiteral("Invalid time in grid");
inline const QString MissingClocking = QStringLiteral("Missing clocking");
inline const QString RecordNotFound = QStringLiteral("Record cannot be found");
inline const QString ListQueryFailed = QStringLiteral("Error building list SQL.");
} // namespace viewtext

// The marks "View Clocking" makes: every selected employee marked in the
// site's SynchList.ini ([synch] <staff number> = 1), so that a recovery's
// days are recalculated before a client takes the employee up again.
std::function<void(const QStringList& staffNos)> SynchListMarks(const SitePaths& paths);

// Reads a time of the lists: "dd/mm/yyyy hh:nn" and, as the History pages
// write them, "hh:nn dd/mm/yyyy" (seconds allowed in both).
Result<DateTime> ParseViewTime(QStringView text);

class ViewSession {
public:
    ViewSession(ViewDirectory& directory, Operator& op, const Clock& clock, ViewSiteSettings settings);
    ~ViewSession();
    ViewSession(const ViewSession&) = delete;
    ViewSession& operator=(const ViewSession&) = delete;

    // Opening the window: the databases, the area list, the first database
    // (whether it opened).
    bool Open();
    // Closing it: the recover connection is closed.
    void Close();

    // --- Settings page
    const QStringList& databaseChoices() const { return m_databases; }
    const QString& database() const { return m_database; }
    // Points the recover connection at the database and refills the group
    // and employee choices; a failure is shown and leaves the choices empty.
    bool OpenRecoverDatabase(const QString& name);
    const QStringList& groupChoices() const { return m_groups; }
    bool groupEnabled() const { return !m_groups.isEmpty(); }
    // staff number + " - " + post name, ordered by surname.
    const QStringList& employeeChoices() const { return m_employeeChoices; }
    // The choice of a staff number (exact, any letter case), or empty.
    QString employeeChoiceOf(const QString& staffNo) const;

    ViewMode mode = ViewMode::Clocks;
    bool checkAutoClockOut = true;
    ViewChoice choice = ViewChoice::AllEmployees;
    QString group;
    QString employee; // an employee choice
    DateTime start;
    DateTime end;
    // Yesterday 00:00 to yesterday 23:59.
    void setDefaultPeriod();

    // Marks the selected employees in SynchList.ini when they are chosen.
    std::function<void(const QStringList& staffNos)> markForSynch;

    // --- "View Clocking"
    // False, with the text shown, when the period is refused.
    bool LoadRecoverPeriod();
    // Why the last LoadRecoverPeriod refused the period, else empty.
    const QString& refusal() const { return m_refusal; }
    bool loaded() const { return m_loaded; }
    void ReadDayCopies(DateTime day);
    void ReadHonourCopies(DateTime day);
    void FindMissingClockings();

    // --- What the recovery works from
    DateTime periodStart() const { return m_start; }
    DateTime periodEnd() const { return m_end; }
    ViewMode loadedMode() const { return m_loadedMode; }
    const QList<ViewEmployee>& selectedEmployees() const { return m_selected; }
    // Sorted by staff number, then time (as the list shows them).
    const QList<ViewClocking>& clockingRows() const { return m_clockings; }
    const QList<ViewEvent>& eventRows() const { return m_events; }
    const QList<ViewHonourLogon>& honourLogonRows() const { return m_honourLogons; }
    const QList<ViewHonourEvent>& honourEventRows() const { return m_honourEvents; }
    const QStringList& messageLines() const { return m_messages; }
    // "View && Recover" shown: no pair two or more days apart.
    bool recoverAllowed() const { return m_recoverAllowed; }
    bool problemsShown() const { return m_problemsShown; }
    bool messagesShown() const { return !m_messages.isEmpty(); }
    bool quickClockMode() const { return m_quickClock; }

    // --- The pages
    ListModel& clockings() { return m_clockingsModel; }
    ListModel& events() { return m_eventsModel; }
    ListModel& problems() { return m_problemsModel; }
    ListModel& messages() { return m_messagesModel; }
    ListModel& honourClockings() { return m_honourClockingsModel; }
    ListModel& honourEvents() { return m_honourEventsModel; }
    ListModel& quickGrid() { return m_gridModel; }
    ListModel& holidays() { return m_holidaysModel; }
    const QStringList& areaChoices() const { return m_areas; }

    // --- Editing
    // "Remove from list": false (and the text shown) when the group cannot be made.
    bool RemoveFromList(bool createGroup, const QString& groupName);
    // "Add Clocking": the default employee and time from the cursor, then
    // "Pick Date & Time"; false when nothing was added.
    bool AddManualClocking(const ViewCursor& cursor);
    // The clocking an operator picked, for a selected employee only.
    Result<int> addClocking(const QString& staffNo, DateTime time);
    // "Delete": asks, then removes the row (a clocking in Clocks mode, a
    // Honour event in Honour mode). False when not removed.
    bool Delete(int row);
    void deleteRow(int row);
    // The row of a clocking (staff number any letter case, time to the minute), or -1.
    int findClocking(const QString& staffNo, DateTime time) const;
    void RemoveDoubles();
    void MinGap();
    void BuildQuickGrid();
    // False when a cell's time did not convert (each bad cell shown once).
    bool ReadQuickGrid();
    void setGridCell(int row, int column, const QString& text);

private:
    void buildSelectedEmployees();
    QString selectedName(const QString& staffNo) const;
    QString masterName(const QString& staffNo) const;
    bool isSelected(const QString& staffNo) const;
    void indexSelected();
    void addCopies(DayCopies&& copies);
    void filterRows();
    void sortClockings();
    void showClockings();
    void showEvents();
    void showHonour();
    void showMessages();
    void addProblem(const ViewClocking& row, const QString& lastTime, const QString& problem);
    void ensureGridPairs(int pairs);
    void showGrid();

    ViewDirectory& m_directory;
    Operator& m_operator;
    const Clock& m_clock;
    ViewSiteSettings m_settings;
    DayCopyReader m_reader;

    QStringList m_databases;
    QString m_database;
    QStringList m_groups;
    QList<ViewMasterRow> m_master;
    QHash<QString, QString> m_masterNames; // upper-cased staff number: post name
    QStringList m_employeeChoices;
    QStringList m_areas;

    bool m_loaded = false;
    QString m_refusal;
    ViewMode m_loadedMode = ViewMode::Clocks;
    DateTime m_start;
    DateTime m_end;
    QList<ViewEmployee> m_selected;
    QHash<QString, QString> m_selectedNames; // upper-cased staff number: name
    QList<ViewClocking> m_clockings;
    QList<ViewEvent> m_events;
    QList<ViewHonourLogon> m_honourLogons;
    QList<ViewHonourEvent> m_honourEvents;
    QList<QStringList> m_problemRows;
    QStringList m_messages;
    bool m_recoverAllowed = false;
    bool m_problemsShown = false;
    bool m_quickClock = false;
    int m_gridPairs = 0;
    QList<QStringList> m_grid;

    ListModel m_clockingsModel;
    ListModel m_eventsModel;
    ListModel m_problemsModel;
    ListModel m_messagesModel;
    ListModel m_honourClockingsModel;
    ListModel m_honourEventsModel;
    ListModel m_gridModel;
    ListModel m_holidaysModel;
};

// The "Employee List" chooser over the master rows of the chosen database.
class EmployeeListModel {
public:
    explicit EmployeeListModel(ViewDirectory& directory, Operator& op);
    ListModel& list() { return m_list; }
    // "Sort by": re-reads the rows in that order; false (with "Error
    // building list SQL." shown) when the query fails.
    bool sortBy(ViewMasterOrder order);
    // The first row whose sort column begins with the text, or -1.
    int search(const QString& text, bool caseSensitive) const;
    // OK: the employee choice of the row when the session has it, else
    // nothing and "Record cannot be found" shown.
    std::optional<QString> pick(int row, const ViewSession& session);

private:
    ViewDirectory& m_directory;
    Operator& m_operator;
    ViewMasterOrder m_order = ViewMasterOrder::Surname;
    QList<ViewMasterRow> m_rows;
    ListModel m_list;
};

} // namespace pendrel::intake
