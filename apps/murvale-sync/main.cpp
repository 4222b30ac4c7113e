// The sync component: a windowless child that answers one JSON request per line.
int main() { return 0; }
