/*
 * Edits a run limit set as one text record per scope, the default first and then one per node
 * override, in the same order as the rows of ScopeList. Only one scope is on the form at a time:
 * KeepShown copies the form back into its record before another scope is shown or the list
 * changes, and ShowScope fills the form from a record. Nothing is parsed until OK, which reads
 * every scope through ReadScope and ParseField. At the first bad field it shows that scope and
 * selects the field; if every field is good, it stores the set in FResult and accepts. FillNodeSel
 * offers only nodes that have no override yet.
 */
#include "limitsdlg.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <algorithm>
#include <iterator>

#include "convert.h"
#include "errordisplay.h"
#include "pixelfont.h"

namespace {

const char* const DefaultTitle = "Default (every node)";
const char* const DefaultInMessages = "the default";

// A plain decimal number: digits with at most one point, an optional sign;
// the second group holds the digits after the point.
const QRegularExpression& DecimalNumber() {
  // The lookahead needs a digit, possibly after the point, so "." and "-" alone fail while "5."
  // and ".25" match. For "-1.234" the group holds "234", three decimals, which ParseField refuses.
  static const QRegularExpression pattern(QStringLiteral(R"(^[+-]?(?=\.?\d)\d*(?:\.(\d*))?$)"));
  return pattern;
}

// Currents come in hundredths of an ampere, so a limit has at most two
// decimals.
constexpr int CurrentDecimals = 2;

// With 15 significant digits, 0.1 shows as "0.1" rather than binary noise, and 45.0 shows as "45".
QString NumberText(double value) { return QString::number(value, 'g', 15); }

template <typename T>
QString OptionalText(const std::optional<T>& value) {
  // An absent limit gives an empty box; TextsOf also leaves its check box off.
  return value ? NumberText(static_cast<double>(*value)) : QString();
}

// The value of a typed text for the field, or what is wrong with the text.
QString ParseField(TLimitField field, const QString& typed, double& value) {
  const QString text = typed.trimmed();
  if (text.isEmpty()) return QStringLiteral("no value given");
  if (LimitFieldInfo(field).Integer) {
    int whole = 0;
    if (!TryStrToInt(text, whole)) return QStringLiteral("'%1' is not a whole number").arg(text);
    value = whole;
  } else {
    const QRegularExpressionMatch number = DecimalNumber().match(text);
    if (!number.hasMatch()) return QStringLiteral("'%1' is not a number").arg(text);
    if (number.captured(1).size() > CurrentDecimals) return QStringLiteral("'%1' has more than two decimals").arg(text);
    // The C locale makes the point the decimal separator on any system; the pattern above has
    // already fixed the form of the text.
    value = QLocale::c().toDouble(text);
  }
  // The range is checked for whole numbers and decimals alike, after parsing.
  if (!InLimitRange(field, value)) return QStringLiteral("%1 is out of range %2").arg(text, LimitRangeText(field));
  return QString();
}

}  // namespace

TLimitsDlg::TLimitsDlg(QWidget* owner) : QDialog(owner) {
  SetFormFont(this);
  setupUi(this);
  const std::pair<QCheckBox*, QLineEdit*> limits[] = {
      {MaxTempCheck, MaxTempEdit}, {MaxCurrentCheck, MaxCurrentEdit}, {SilenceCheck, SilenceEdit}};
  for (const auto& [check, edit] : limits) connect(check, &QCheckBox::toggled, edit, &QLineEdit::setEnabled);
  connect(ScopeList, &QListWidget::currentRowChanged, this, ShowingErrors(this, &TLimitsDlg::ScopeListChange));
  connect(AddBtn, &QPushButton::clicked, this, ShowingErrors(this, &TLimitsDlg::AddBtnClick));
  connect(RemoveBtn, &QPushButton::clicked, this, ShowingErrors(this, &TLimitsDlg::RemoveBtnClick));
  connect(OkBtn, &QPushButton::clicked, this, ShowingErrors(this, &TLimitsDlg::OkBtnClick));
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

TLimitsDlg::TScopeTexts TLimitsDlg::TextsOf(const TLimitValues& values) {
  TScopeTexts texts;
  texts.TempOn = values.MaxTemp.has_value();
  texts.CurrentOn = values.MaxCurrent.has_value();
  texts.SilenceOn = values.SilenceMs.has_value();
  texts.Temp = OptionalText(values.MaxTemp);
  texts.Current = OptionalText(values.MaxCurrent);
  texts.Silence = OptionalText(values.SilenceMs);
  texts.Consecutive = QString::number(values.Consecutive);
  return texts;
}

// FShown is reset before the records change, so no later KeepShown writes the old form into a new
// record.
void TLimitsDlg::LoadLimits(const TLimitSet& limits, const std::vector<TNodeStu>& nodes) {
  FNodes = nodes;
  FScopes.clear();
  FShown = -1;
  TScopeTexts defaults = TextsOf(limits.Default);
  defaults.IsDefault = true;
  defaults.Title = QLatin1String(DefaultTitle);
  FScopes.push_back(defaults);
  for (const TNodeLimits& node : limits.Overrides) {
    TScopeTexts scope = TextsOf(node.Values);
    scope.Bus = node.Bus;
    scope.Addr = node.Addr;
    const auto listed = std::find_if(nodes.begin(), nodes.end(),
                                     [&](const TNodeStu& n) { return n.Channel == node.Bus && n.Addr == node.Addr; });
    // An override whose bus and address match no given node gets a title with an empty name.
    scope.Title = LimitNodeText(node.Bus, node.Addr, listed == nodes.end() ? QString() : listed->NodeName);
    FScopes.push_back(scope);
  }
  {
    // With the list's signals blocked, refilling it does not run ScopeListChange against records
    // half built.
    const QSignalBlocker quiet(ScopeList);
    ScopeList->clear();
    for (const TScopeTexts& scope : FScopes) ScopeList->addItem(scope.Title);
    ScopeList->setCurrentRow(0);
  }
  FillNodeSel();
  ShowScope(0);
}

std::optional<TLimitSet> TLimitsDlg::Edit(const TLimitSet& limits, const std::vector<TNodeStu>& nodes) {
  LoadLimits(limits, nodes);
  // FResult is set only by OkBtnClick, the one place that accepts; Cancel or Escape give none.
  if (exec() != QDialog::Accepted) return std::nullopt;
  return FResult;
}

void TLimitsDlg::ScopeListChange() {
  // KeepShown must come first, while FShown still names the scope being left.
  KeepShown();
  ShowScope(ScopeList->currentRow());
}

void TLimitsDlg::AddBtnClick() {
  if (NodeSel->currentIndex() < 0) return;
  // The item data is the index into FNodes that FillNodeSel stored.
  const TNodeStu& node = FNodes[NodeSel->currentData().toUInt()];
  KeepShown();
  TScopeTexts scope = TextsOf({});
  scope.Bus = node.Channel;
  scope.Addr = node.Addr;
  scope.Title = LimitNodeText(node.Channel, node.Addr, node.NodeName);
  // The new override starts with no limit checked and the default's count text as currently typed,
  // which KeepShown has just saved.
  scope.Consecutive = FScopes.front().Consecutive;
  FScopes.push_back(scope);
  ScopeList->addItem(scope.Title);
  FillNodeSel();
  // Selecting the new row runs ScopeListChange, which shows the new scope.
  ScopeList->setCurrentRow(ScopeList->count() - 1);
}

void TLimitsDlg::RemoveBtnClick() {
  const int row = ScopeList->currentRow();
  // Row 0 is the default and cannot be removed; -1 means no row is selected.
  if (row <= 0) return;
  FScopes.erase(FScopes.begin() + row);
  // The shown record is gone, so FShown is cleared before the form could be written over the
  // record that moved into its place.
  FShown = -1;
  {
    const QSignalBlocker quiet(ScopeList);
    delete ScopeList->takeItem(row);
    ScopeList->setCurrentRow(row - 1);
  }
  FillNodeSel();
  // Removing row 2 shows row 1; removing row 1 shows the default.
  ShowScope(row - 1);
}

void TLimitsDlg::OkBtnClick() {
  // The form's last edits are saved first, so they are checked too.
  KeepShown();
  TLimitSet limits;
  for (std::size_t i = 0; i < FScopes.size(); ++i) {
    TLimitValues values;
    if (const std::optional<TProblem> problem = ReadScope(FScopes[i], values)) {
      // Selecting the bad scope's row shows its texts through ScopeListChange, so the selected
      // field holds the bad text.
      ScopeList->setCurrentRow(static_cast<int>(i));
      problem->Field->setFocus();
      problem->Field->selectAll();
      ShowErrorText(problem->Message);
      return;
    }
    if (FScopes[i].IsDefault) {
      limits.Default = values;
    } else {
      limits.Overrides.push_back({FScopes[i].Bus, FScopes[i].Addr, values});
    }
  }
  FResult = limits;
  accept();
}

std::optional<TLimitsDlg::TProblem> TLimitsDlg::ReadScope(const TScopeTexts& scope, TLimitValues& values) const {
  struct TField {
    TLimitField Field;
    bool On;
    const QString& Text;
    QLineEdit* Edit;
  };
  const TField fields[] = {{TLimitField::MaxTemp, scope.TempOn, scope.Temp, MaxTempEdit},
                           {TLimitField::MaxCurrent, scope.CurrentOn, scope.Current, MaxCurrentEdit},
                           {TLimitField::SilenceMs, scope.SilenceOn, scope.Silence, SilenceEdit},
                           {TLimitField::Consecutive, true, scope.Consecutive, ConsecutiveEdit}};
  // An unchecked limit leaves its slot at 0; it is then stored as absent, not as zero.
  double read[std::size(fields)] = {};
  // A message reads, for example, "<caption> of the default: no value given".
  const QString where = scope.IsDefault ? QLatin1String(DefaultInMessages) : scope.Title;
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    if (!fields[i].On) continue;
    const QString problem = ParseField(fields[i].Field, fields[i].Text, read[i]);
    if (!problem.isEmpty()) {
      const QLatin1String caption(LimitFieldInfo(fields[i].Field).Caption);
      return TProblem{QStringLiteral("%1 of %2: %3").arg(caption, where, problem), fields[i].Edit};
    }
  }
  values.MaxTemp = scope.TempOn ? std::optional<int>(static_cast<int>(read[0])) : std::nullopt;
  values.MaxCurrent = scope.CurrentOn ? std::optional<double>(read[1]) : std::nullopt;
  values.SilenceMs = scope.SilenceOn ? std::optional<int>(static_cast<int>(read[2])) : std::nullopt;
  values.Consecutive = static_cast<int>(read[3]);
  return std::nullopt;
}

void TLimitsDlg::KeepShown() {
  // Nothing is shown right after LoadLimits or a removal, and after ShowScope got a row out of
  // range.
  if (FShown < 0) return;
  TScopeTexts& scope = Shown();
  scope.TempOn = MaxTempCheck->isChecked();
  scope.CurrentOn = MaxCurrentCheck->isChecked();
  scope.SilenceOn = SilenceCheck->isChecked();
  scope.Temp = MaxTempEdit->text();
  scope.Current = MaxCurrentEdit->text();
  scope.Silence = SilenceEdit->text();
  scope.Consecutive = ConsecutiveEdit->text();
}

void TLimitsDlg::ShowScope(int index) {
  // For an index out of range the form keeps its old texts but is bound to no record.
  FShown = index < 0 || index >= static_cast<int>(FScopes.size()) ? -1 : index;
  if (FShown >= 0) {
    const TScopeTexts& scope = Shown();
    LimitBox->setTitle(scope.Title);
    // Each setChecked that changes state emits toggled, so the matching edit is enabled or
    // disabled with it.
    MaxTempCheck->setChecked(scope.TempOn);
    MaxCurrentCheck->setChecked(scope.CurrentOn);
    SilenceCheck->setChecked(scope.SilenceOn);
    MaxTempEdit->setText(scope.Temp);
    MaxCurrentEdit->setText(scope.Current);
    SilenceEdit->setText(scope.Silence);
    ConsecutiveEdit->setText(scope.Consecutive);
  }
  UpdateButtons();
}

// The nodes that can get an override: one entry per bus and address that a
// report can carry and that has none yet.
void TLimitsDlg::FillNodeSel() {
  NodeSel->clear();
  std::vector<std::pair<int, int>> taken;
  for (const TScopeTexts& scope : FScopes) {
    if (!scope.IsDefault) taken.emplace_back(scope.Bus, scope.Addr);
  }
  for (std::size_t i = 0; i < FNodes.size(); ++i) {
    const std::pair<int, int> key{FNodes[i].Channel, FNodes[i].Addr};
    if (!IsLimitScope(key.first, key.second) || std::find(taken.begin(), taken.end(), key) != taken.end()) continue;
    // Adding each offered key to the list means two nodes with the same bus and address give one
    // entry.
    taken.push_back(key);
    NodeSel->addItem(LimitNodeText(key.first, key.second, FNodes[i].NodeName), static_cast<uint>(i));
  }
  UpdateButtons();
}

void TLimitsDlg::UpdateButtons() {
  NodeSel->setEnabled(NodeSel->count() > 0);
  AddBtn->setEnabled(NodeSel->count() > 0);
  // Only override rows can be removed.
  RemoveBtn->setEnabled(ScopeList->currentRow() > 0);
}
