# What the test page reports: its "page-test: ..." records on the app's standard output.
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"

# The page's reports so far, one a line, without the log line's stamp and target.
page_reports() { sed -n 's/^.*\] page-test: //p' "$E2E_STDOUT"; }

page_has() { page_reports | grep -qxF -- "$1"; }

# Number of reports so far that start with a text.
page_count() { page_reports | grep -c -- "^$1"; }

# Waits until the page has reported exactly this text; fails the test when it does not.
page_expect() {
  e2e_until page_has "$1" || e2e_fail "the page did not report '$1'; it reported: $(page_reports | tr '\n' '|')"
}

# Presses a key in the page (the web view has the keyboard focus) and waits for the report
# that it asks for, which starts with the given text; sets PAGE_REPORT to that report.
PAGE_REPORT=
page_ask() {
  local key=$1 prefix=$2 before
  before=$(page_count "$prefix")
  xdotool windowactivate --sync "$E2E_WINDOW" key "$key"
  e2e_until page_count_above "$prefix" "$before" || e2e_fail "no report '$prefix...' after the key $key"
  PAGE_REPORT=$(page_reports | grep -- "^$prefix" | tail -n 1)
}
page_count_above() { [ "$(page_count "$1")" -gt "$2" ]; }
