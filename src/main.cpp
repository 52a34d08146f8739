// Entry of pelvorn-print-host; the browser starts it through native messaging.
int main() { return 0; }
