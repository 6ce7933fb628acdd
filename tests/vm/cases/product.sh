# The product as installed on the test server: it starts from its directory
# with every shared library it needs, and its driver library sits where the
# relative search from there ("../../../UtilLib/GenRaw/") finds it and loads.
set -eu

. /usr/lib/zv/case-lib.sh

if [ "$ZV_HAVE_PRODUCT" != 1 ]; then
	echo "no product installed in this guest: skipped"
	exit 0
fi
cd "$ZV_PRODUCT_DIR"
[ -x ./zerivod32 ] || fail "no ./zerivod32 in $ZV_PRODUCT_DIR"

# The dynamic loader's own check, as ldd makes it.
loader=/lib64/ld-linux-x86-64.so.2
if "$loader" --verify ./zerivod32; then
	"$loader" --list ./zerivod32 >/tmp/product-libs
	! grep "not found" /tmp/product-libs || fail "zerivod32 misses libraries"
fi

if [ "$ZV_HAVE_GENRAW" = 1 ]; then
	library=../../../UtilLib/GenRaw/libgenraw-linux32.so
	[ -f "$library" ] || fail "no $library"
	"$loader" --list "$library" >/tmp/genraw-libs || fail "cannot load $library"
	! grep "not found" /tmp/genraw-libs || fail "$library misses libraries"
fi

status=0
./zerivod32 -h >/tmp/product-out 2>&1 </dev/null || status=$?
cat /tmp/product-out
# 126 and 127: the shell or the loader could not start the program.
[ "$status" -ne 126 ] && [ "$status" -ne 127 ] || fail "zerivod32 did not start ($status)"
! grep -q "error while loading shared libraries" /tmp/product-out || fail "loader error"
echo "product starts: ok (exit $status)"
