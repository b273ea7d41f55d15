/* A user library exporting a name the probe module defines as well. */
int probe_value(void);

int probe_value(void)
{
	return 1;
}
