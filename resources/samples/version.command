#CUPS-COMMAND
# a command file asking for the filter version
DummyVersion_CommandFiler_Dummy
