// SPDX-License-Identifier: GPL-2.0
/*
 * vexa62 - USB driver for the Vexa62 tax-control unit.
 *
 * Each attached unit gets a character device "vexa62-N" through the USB core's class registration (class
 * "usbmisc", USB major); the unit's interface carries the attributes "interface_guid" and "unit" by which
 * programs find the node. Reads and writes on it turn into bulk transfers of at most 256 bytes on the unit's
 * two bulk endpoints; the driver knows nothing of what the bytes mean. A read waits until the unit sends; a
 * write the unit does not take within write_timeout_ms fails (-ETIMEDOUT).
 *
 * One program at a time: the process that opens a unit first owns it until the last file it opened there is
 * released, and may open it as often as it likes (the library opens it once for its reader and once for its
 * writer); any other process gets -EBUSY. Two programs on one unit would read each other's answers.
 *
 * Lifetime follows the kernel's USB skeleton driver: the unit's state is reference counted, open files hold
 * a reference, and a disconnect only marks the unit gone and kills its anchored transfers, so a file still
 * open on a vanished unit fails its I/O with -ENODEV instead of touching freed memory.
 *
 * Debug lines: switch them on with "dyndbg=+p".
 */
#define pr_fmt(fmt) KBUILD_MODNAME ": " fmt

#include <linux/completion.h>
#include <linux/fs.h>
#include <linux/kernel.h>
#include <linux/kref.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/pid.h>
#include <linux/sched.h>
#include <linux/sched/signal.h>
#include <linux/slab.h>
#include <linux/uaccess.h>
#include <linux/usb.h>
#if IS_ENABLED(CONFIG_KGDB)
#include <linux/kgdb.h>
#endif

#ifndef VEXA62_BUILD_STAMP
#define VEXA62_BUILD_STAMP "(unknown time)"
#endif

#ifndef VEXA62_VENDOR_ID
#define VEXA62_VENDOR_ID 0x1d6b /* Linux Foundation: the ids the unit's gadget presents */
#endif
#ifndef VEXA62_PRODUCT_ID
#define VEXA62_PRODUCT_ID 0x0162
#endif

#define VEXA62_INTERFACE_GUID "{BEFBDAE6-AA5E-46D3-AD04-0B58C29DD62E}"
#define VEXA62_INTERFACE_NUMBER 0
#define VEXA62_CONFIGURATION_VALUE 1
#define VEXA62_ALTERNATE_SETTING 0
#define VEXA62_EP_IN 0x82
#define VEXA62_EP_OUT 0x02
#define VEXA62_MAX_TRANSFER 256
/*
 * Kernels with dynamic USB minors (Debian's) start every driver at 0 anyway; with base 0 the number in the
 * node's name is its minor on every kernel.
 */
#define VEXA62_MINOR_BASE 0

static unsigned int break_on_entry;
module_param(break_on_entry, uint, 0444);
MODULE_PARM_DESC(break_on_entry, "Break into the kernel debugger at module load when one is attached (default 0)");

/*
 * A unit that stops taking data would otherwise hold a writer forever: the library writes from the program's
 * own thread, which must not hang. Reads stay unbounded, since the unit answers only when it has something to
 * say and the library's reader cancels its read by closing the file.
 */
static unsigned int write_timeout_ms = 5000;
module_param(write_timeout_ms, uint, 0644);
MODULE_PARM_DESC(write_timeout_ms,
		 "How long a write waits for the unit to take its bytes before failing with ETIMEDOUT, in ms (default 5000; 0 waits without limit)");

static const struct usb_device_id vexa62_table[] = {
	{ USB_DEVICE_INTERFACE_NUMBER(VEXA62_VENDOR_ID, VEXA62_PRODUCT_ID, VEXA62_INTERFACE_NUMBER) },
	{}
};
MODULE_DEVICE_TABLE(usb, vexa62_table);

struct vexa62_pipe {
	unsigned int pipe; /* 0 when the endpoint was not found: I/O on it fails */
	size_t max_transfer;
};

struct vexa62_dev {
	struct kref kref;
	struct usb_device *udev;
	struct usb_interface *interface;
	struct vexa62_pipe in;
	struct vexa62_pipe out;
	struct usb_anchor submitted; /* every transfer in flight, so close, disconnect and suspend can kill them */
	struct mutex io_mutex; /* orders submissions against `disconnected`; never held while waiting */
	bool disconnected;
	struct mutex owner_mutex; /* guards `owner` and `open_files` */
	struct pid *owner; /* the process that holds the unit, NULL while no file is open */
	unsigned int open_files;
};

/* One read or write in flight. */
struct vexa62_transfer {
	struct urb *urb;
	void *buf;
	struct completion done;
};

static struct usb_driver vexa62_driver;

/* ---- unit state ---- */

static void vexa62_delete(struct kref *kref)
{
	struct vexa62_dev *dev = container_of(kref, struct vexa62_dev, kref);

	dev_dbg(&dev->interface->dev, "last reference gone, state freed\n");
	usb_put_intf(dev->interface);
	usb_put_dev(dev->udev);
	kfree(dev);
}

static void vexa62_put(struct vexa62_dev *dev)
{
	kref_put(&dev->kref, vexa62_delete);
}

/* Lets the calling process hold the unit when it holds it already or nobody does; -EBUSY otherwise. */
static int vexa62_claim(struct vexa62_dev *dev)
{
	struct pid *caller = task_tgid(current);
	int rv = 0;

	mutex_lock(&dev->owner_mutex);
	if (!dev->owner)
		dev->owner = get_pid(caller);
	if (dev->owner == caller)
		++dev->open_files;
	else
		rv = -EBUSY;
	if (rv)
		dev_dbg(&dev->interface->dev, "in use by pid %d, open by pid %d refused\n", pid_nr(dev->owner),
			task_tgid_nr(current));
	else
		dev_dbg(&dev->interface->dev, "opened by pid %d, %u files open\n", task_tgid_nr(current), dev->open_files);
	mutex_unlock(&dev->owner_mutex);
	return rv;
}

/* Ends one file's hold; the unit is free again once the owner's last file is released. */
static void vexa62_unclaim(struct vexa62_dev *dev)
{
	mutex_lock(&dev->owner_mutex);
	if (--dev->open_files == 0) {
		put_pid(dev->owner);
		dev->owner = NULL;
	}
	dev_dbg(&dev->interface->dev, "file released, %u files open\n", dev->open_files);
	mutex_unlock(&dev->owner_mutex);
}

static bool vexa62_owned_by_caller(struct vexa62_dev *dev)
{
	bool owned;

	mutex_lock(&dev->owner_mutex);
	owned = dev->owner == task_tgid(current);
	mutex_unlock(&dev->owner_mutex);
	return owned;
}

/* ---- transfers ---- */

static void vexa62_transfer_complete(struct urb *urb)
{
	struct vexa62_transfer *t = urb->context;

	complete(&t->done);
}

static void vexa62_transfer_free(struct vexa62_transfer *t)
{
	usb_free_urb(t->urb);
	kfree(t->buf);
	kfree(t);
}

static struct vexa62_transfer *vexa62_transfer_alloc(size_t len)
{
	struct vexa62_transfer *t = kzalloc(sizeof(*t), GFP_KERNEL);

	if (!t)
		return NULL;
	t->buf = kmalloc(len, GFP_KERNEL);
	t->urb = usb_alloc_urb(0, GFP_KERNEL);
	if (!t->buf || !t->urb) {
		vexa62_transfer_free(t);
		return NULL;
	}
	init_completion(&t->done);
	return t;
}

/*
 * Anchors and submits the transfer unless the unit is gone. Disconnect sets `disconnected` under the same
 * mutex before it kills the anchor, so no transfer escapes it.
 */
static int vexa62_submit(struct vexa62_dev *dev, struct vexa62_transfer *t, unsigned int pipe, size_t len)
{
	int rv;

	usb_fill_bulk_urb(t->urb, dev->udev, pipe, t->buf, len, vexa62_transfer_complete, t);
	mutex_lock(&dev->io_mutex);
	if (dev->disconnected) {
		rv = -ENODEV;
	} else {
		usb_anchor_urb(t->urb, &dev->submitted);
		rv = usb_submit_urb(t->urb, GFP_KERNEL);
		if (rv)
			usb_unanchor_urb(t->urb);
	}
	mutex_unlock(&dev->io_mutex);
	return rv;
}

/* Waits for the transfer without limit (timeout 0) or for at most `timeout` jiffies; 0 when it completed. */
static int vexa62_await(struct vexa62_transfer *t, unsigned long timeout)
{
	long left;

	if (!timeout)
		return wait_for_completion_interruptible(&t->done) ? -ERESTARTSYS : 0;
	left = wait_for_completion_interruptible_timeout(&t->done, timeout);
	if (left > 0)
		return 0;
	return left == 0 ? -ETIMEDOUT : -ERESTARTSYS;
}

/*
 * Waits for the transfer; a signal or the timeout kills it. Returns the bytes moved or an error. A transfer
 * that was stopped or killed after it moved bytes still reports them, so none are lost.
 */
static ssize_t vexa62_wait(struct vexa62_dev *dev, struct vexa62_transfer *t, unsigned long timeout)
{
	int stopped = vexa62_await(t, timeout);
	int status;
	bool killed;

	if (stopped)
		usb_kill_urb(t->urb);
	status = t->urb->status;
	killed = status == -ENOENT || status == -ECONNRESET;
	if (status == 0 || ((stopped || killed) && t->urb->actual_length > 0))
		return t->urb->actual_length;
	if (stopped == -ETIMEDOUT)
		dev_dbg(&dev->interface->dev, "the unit took no data within %u ms\n", jiffies_to_msecs(timeout));
	if (stopped)
		return stopped;
	if (READ_ONCE(dev->disconnected) || status == -ESHUTDOWN || status == -ENODEV)
		return -ENODEV;
	if (killed)
		return -ECANCELED;
	if (status == -EPIPE) {
		dev_dbg(&dev->interface->dev, "the unit stalled the endpoint\n");
		return -EPIPE;
	}
	dev_err_ratelimited(&dev->interface->dev, "bulk transfer failed with status %d\n", status);
	return -EIO;
}

/* Submits the prepared transfer on `pipe` and waits for it; the bytes moved or an error. */
static ssize_t vexa62_run(struct vexa62_dev *dev, struct vexa62_transfer *t, unsigned int pipe, size_t len,
			  unsigned long timeout)
{
	int rv = vexa62_submit(dev, t, pipe, len);

	if (rv == -ENODEV)
		return rv;
	if (rv) {
		dev_err_ratelimited(&dev->interface->dev, "bulk transfer not accepted by the host controller (%d)\n", rv);
		return -EIO;
	}
	return vexa62_wait(dev, t, timeout);
}

/* ---- file operations ---- */

static int vexa62_open(struct inode *inode, struct file *file)
{
	struct usb_interface *interface = usb_find_interface(&vexa62_driver, iminor(inode));
	struct vexa62_dev *dev = interface ? usb_get_intfdata(interface) : NULL;
	int rv;

	/* usb_open holds the core's minor lock here, so disconnect cannot free the unit meanwhile. */
	if (!dev)
		return -ENODEV;
	rv = vexa62_claim(dev);
	if (rv)
		return rv;
	kref_get(&dev->kref);
	file->private_data = dev;
	return stream_open(inode, file);
}

/*
 * Runs at every close(). A close by the owning program kills the unit's pending transfers, so a thread blocked
 * in read() returns (-ECANCELED) instead of waiting for a unit that may never send: that is how the library
 * stops its reader. A close in another process (a child dropping inherited files at exec) leaves them alone.
 */
static int vexa62_flush(struct file *file, fl_owner_t id)
{
	struct vexa62_dev *dev = file->private_data;

	if (!vexa62_owned_by_caller(dev))
		return 0;
	usb_kill_anchored_urbs(&dev->submitted);
	dev_dbg(&dev->interface->dev, "close by pid %d ends the unit's pending transfers\n", task_tgid_nr(current));
	return 0;
}

static int vexa62_release(struct inode *inode, struct file *file)
{
	struct vexa62_dev *dev = file->private_data;

	vexa62_unclaim(dev);
	vexa62_put(dev);
	return 0;
}

static ssize_t vexa62_read(struct file *file, char __user *buffer, size_t count, loff_t *ppos)
{
	struct vexa62_dev *dev = file->private_data;
	struct vexa62_transfer *t;
	size_t len;
	ssize_t n;

	dev_dbg(&dev->interface->dev, "Read, %zu bytes requested\n", count);
	if (count == 0)
		return 0;
	if (!dev->in.pipe)
		return -ENODEV;
	len = min(count, dev->in.max_transfer);
	t = vexa62_transfer_alloc(len);
	if (!t)
		return -ENOMEM;
	n = vexa62_run(dev, t, dev->in.pipe, len, 0); /* short transfers allowed: no URB_SHORT_NOT_OK */
	if (n > 0) {
		dev_dbg(&dev->interface->dev, "Read() got%zd bytes from USB\n", n);
		if (copy_to_user(buffer, t->buf, n))
			n = -EFAULT;
	}
	vexa62_transfer_free(t);
	return n;
}

static ssize_t vexa62_write(struct file *file, const char __user *user_buffer, size_t count, loff_t *ppos)
{
	struct vexa62_dev *dev = file->private_data;
	struct vexa62_transfer *t;
	size_t len;
	ssize_t n;

	dev_dbg(&dev->interface->dev, "Write, %zu bytes requested\n", count);
	if (count == 0)
		return 0;
	if (!dev->out.pipe)
		return -ENODEV;
	len = min(count, dev->out.max_transfer);
	t = vexa62_transfer_alloc(len);
	if (!t)
		return -ENOMEM;
	if (copy_from_user(t->buf, user_buffer, len))
		n = -EFAULT;
	else
		n = vexa62_run(dev, t, dev->out.pipe, len, msecs_to_jiffies(READ_ONCE(write_timeout_ms)));
	if (n >= 0)
		dev_dbg(&dev->interface->dev, "Wrote%zd bytes to USB\n", n);
	vexa62_transfer_free(t);
	return n;
}

/* No ioctl (ENOTTY), no seek (a stream, ESPIPE), no fsync (EINVAL): the unit has none of them. */
static const struct file_operations vexa62_fops = {
	.owner = THIS_MODULE,
	.open = vexa62_open,
	.release = vexa62_release,
	.flush = vexa62_flush,
	.read = vexa62_read,
	.write = vexa62_write,
};

static struct usb_class_driver vexa62_class = {
	.name = "vexa62-%d",
	.fops = &vexa62_fops,
	.minor_base = VEXA62_MINOR_BASE,
};

/* ---- the interface's attributes, by which programs find the unit's node ---- */

static ssize_t interface_guid_show(struct device *d, struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "%s\n", VEXA62_INTERFACE_GUID);
}
static DEVICE_ATTR_RO(interface_guid);

/* The number in the node's name. */
static ssize_t unit_show(struct device *d, struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "%d\n", to_usb_interface(d)->minor - VEXA62_MINOR_BASE);
}
static DEVICE_ATTR_RO(unit);

static struct attribute *vexa62_attrs[] = {
	&dev_attr_interface_guid.attr,
	&dev_attr_unit.attr,
	NULL,
};
ATTRIBUTE_GROUPS(vexa62);

/* ---- start: the configuration, the interface and the two pipes ---- */

static struct usb_endpoint_descriptor *vexa62_find_endpoint(struct usb_host_interface *alt, u8 address)
{
	int i;

	for (i = 0; i < alt->desc.bNumEndpoints; ++i) {
		struct usb_endpoint_descriptor *ep = &alt->endpoint[i].desc;

		if (ep->bEndpointAddress == address && usb_endpoint_xfer_bulk(ep))
			return ep;
	}
	return NULL;
}

/* A missing endpoint does not stop the start: I/O in its direction fails with -ENODEV. */
static void vexa62_open_pipes(struct vexa62_dev *dev, struct usb_host_interface *alt)
{
	dev->in.max_transfer = VEXA62_MAX_TRANSFER;
	dev->out.max_transfer = VEXA62_MAX_TRANSFER;
	if (vexa62_find_endpoint(alt, VEXA62_EP_IN))
		dev->in.pipe = usb_rcvbulkpipe(dev->udev, VEXA62_EP_IN);
	else
		dev_err(&dev->interface->dev, "no bulk IN endpoint 0x%02x: reads will fail\n", VEXA62_EP_IN);
	if (vexa62_find_endpoint(alt, VEXA62_EP_OUT))
		dev->out.pipe = usb_sndbulkpipe(dev->udev, VEXA62_EP_OUT);
	else
		dev_err(&dev->interface->dev, "no bulk OUT endpoint 0x%02x: writes will fail\n", VEXA62_EP_OUT);
}

/* Checks the configuration and interface the unit must present and finds its pipes; 0 when usable. */
static int vexa62_start(struct vexa62_dev *dev)
{
	struct usb_host_interface *alt = dev->interface->cur_altsetting;
	struct device *log = &dev->interface->dev;

	if (!dev->udev->actconfig) {
		dev_err(log, "the unit has no active configuration\n");
		return -ENODEV;
	}
	if (dev->udev->actconfig->desc.bConfigurationValue != VEXA62_CONFIGURATION_VALUE) {
		dev_err(log, "the unit is in configuration %u, expected %u\n",
			dev->udev->actconfig->desc.bConfigurationValue, VEXA62_CONFIGURATION_VALUE);
		return -ENODEV;
	}
	if (alt->desc.bInterfaceNumber != VEXA62_INTERFACE_NUMBER) {
		dev_err(log, "interface %u offered, expected %u\n", alt->desc.bInterfaceNumber,
			VEXA62_INTERFACE_NUMBER);
		return -ENODEV;
	}
	if (alt->desc.bAlternateSetting != VEXA62_ALTERNATE_SETTING) {
		if (usb_set_interface(dev->udev, VEXA62_INTERFACE_NUMBER, VEXA62_ALTERNATE_SETTING)) {
			dev_err(log, "the unit refused alternate setting %u\n", VEXA62_ALTERNATE_SETTING);
			return -ENODEV;
		}
		alt = dev->interface->cur_altsetting;
	}
	vexa62_open_pipes(dev, alt);
	dev_dbg(log, "configuration %u, interface %u ready\n", VEXA62_CONFIGURATION_VALUE, VEXA62_INTERFACE_NUMBER);
	return 0;
}

/* ---- attach, detach, power ---- */

static int vexa62_probe(struct usb_interface *interface, const struct usb_device_id *id)
{
	struct vexa62_dev *dev;
	int rv;

	dev = kzalloc(sizeof(*dev), GFP_KERNEL);
	if (!dev)
		return -ENOMEM;
	kref_init(&dev->kref);
	mutex_init(&dev->io_mutex);
	mutex_init(&dev->owner_mutex);
	init_usb_anchor(&dev->submitted);
	dev->udev = usb_get_dev(interface_to_usbdev(interface));
	dev->interface = usb_get_intf(interface);

	rv = vexa62_start(dev);
	if (rv)
		goto err;
	/* Set before the node exists: an open may come at once. */
	usb_set_intfdata(interface, dev);
	rv = usb_register_dev(interface, &vexa62_class);
	if (rv) {
		dev_err(&interface->dev, "no minor number for the unit's node (%d)\n", rv);
		usb_set_intfdata(interface, NULL);
		goto err;
	}
	dev_info(&interface->dev, "Vexa62 unit attached as vexa62-%d\n", interface->minor - VEXA62_MINOR_BASE);
	return 0;

err:
	vexa62_put(dev);
	return rv;
}

static void vexa62_disconnect(struct usb_interface *interface)
{
	struct vexa62_dev *dev = usb_get_intfdata(interface);
	int unit = interface->minor - VEXA62_MINOR_BASE;

	/* After this no open can find the unit; files already open keep their own reference. */
	usb_deregister_dev(interface, &vexa62_class);

	/* No new transfers, and the ones in flight end: blocked readers return -ENODEV. */
	mutex_lock(&dev->io_mutex);
	dev->disconnected = true;
	mutex_unlock(&dev->io_mutex);
	usb_kill_anchored_urbs(&dev->submitted);

	dev_info(&interface->dev, "Vexa62 unit vexa62-%d now disconnected\n", unit);
	vexa62_put(dev);
}

static int vexa62_suspend(struct usb_interface *interface, pm_message_t message)
{
	struct vexa62_dev *dev = usb_get_intfdata(interface);

	/* A transfer cannot survive the bus going down; its caller gets an error and may retry after resume. */
	if (dev)
		usb_kill_anchored_urbs(&dev->submitted);
	return 0;
}

static int vexa62_resume(struct usb_interface *interface)
{
	return 0;
}

static struct usb_driver vexa62_driver = {
	.name = "vexa62",
	.probe = vexa62_probe,
	.disconnect = vexa62_disconnect,
	.suspend = vexa62_suspend,
	.resume = vexa62_resume,
	.id_table = vexa62_table,
	.dev_groups = vexa62_groups,
	.supports_autosuspend = 0,
};

/* ---- module entry ---- */

static void vexa62_break_on_entry(void)
{
	if (!break_on_entry)
		return;
#if IS_ENABLED(CONFIG_KGDB)
	if (kgdb_connected) {
		kgdb_breakpoint();
		return;
	}
#endif
	/* Without an attached debugger a breakpoint would only crash the machine. */
	pr_debug("break_on_entry set but no kernel debugger is attached\n");
}

static int __init vexa62_init(void)
{
	pr_debug("loading, built %s\n", VEXA62_BUILD_STAMP);
	vexa62_break_on_entry();
	pr_debug("break_on_entry is %u\n", break_on_entry);
	return usb_register(&vexa62_driver);
}

static void __exit vexa62_exit(void)
{
	usb_deregister(&vexa62_driver);
}

module_init(vexa62_init);
module_exit(vexa62_exit);

MODULE_DESCRIPTION("Vexa62 tax-control unit USB driver");
MODULE_LICENSE("GPL");
