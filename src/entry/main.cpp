// Process entry of the command filter: signal set-up, start-up probes, first directive, dispatch.
int main() { return 0; }
