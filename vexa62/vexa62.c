// SPDX-License-Identifier: GPL-2.0
/*
 * vexa62 - USB driver for the Vexa62 tax-control unit.
 *
 * Each attached unit becomes a character device "vexa62-N" in the class "vexa62". Reads and writes on it
 * turn into bulk transfers of at most 256 bytes on the unit's two bulk endpoints; the driver knows nothing
 * of what the bytes mean. Any number of reads and writes may be outstanding at once, each with its own URB.
 * A read waits until the unit sends; a write the unit does not take within write_timeout_ms fails (-ETIMEDOUT).
 *
 * One program at a time: the process that opens a unit first owns it until the last file it opened there is
 * released, and may open it as often as it likes (the library opens it once for its reader and once for its
 * writer); any other process gets -EBUSY. Two programs on one unit would read each other's answers.
 *
 * Lifetime follows the kernel's USB skeleton driver: the unit's state is reference counted, open files hold
 * a reference, and a disconnect only marks the unit gone and cancels its transfers, so a file still open on a
 * vanished unit fails its I/O with -ENODEV instead of touching freed memory.
 *
 * The trace lines (debug level, switch them on with "dyndbg=+p") keep the wording the unit's tools look for.
 */
#define pr_fmt(fmt) KBUILD_MODNAME ": " fmt

#include <linux/cdev.h>
#include <linux/completion.h>
#include <linux/device.h>
#include <linux/fs.h>
#include <linux/idr.h>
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
#include <linux/version.h>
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
#define VEXA62_MAX_UNITS 256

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
	int unit;
	int minor;
	struct cdev *cdev;
	struct device *node;
	struct vexa62_pipe in;
	struct vexa62_pipe out;
	struct list_head transfers; /* every transfer in flight, so close, disconnect and suspend can cancel them */
	struct mutex io_mutex; /* guards `transfers` and `disconnected`; never held while waiting */
	bool disconnected;
	struct mutex owner_mutex; /* guards `owner` and `open_files` */
	struct pid *owner; /* the process that holds the unit, NULL while no file is open */
	unsigned int open_files;
};

/* One read or write in flight. */
struct vexa62_transfer {
	struct list_head node;
	struct urb *urb;
	void *buf;
	struct completion done;
	struct file *file; /* the file and owner it was issued on: closing that file cancels it */
	fl_owner_t owner;
	bool cancelled;
};

static struct class *vexa62_class;
static dev_t vexa62_devt;
static atomic_t vexa62_unit_counter = ATOMIC_INIT(0);
static DEFINE_IDR(vexa62_minors); /* minor -> unit, guarded by vexa62_minors_lock */
static DEFINE_MUTEX(vexa62_minors_lock);

static struct usb_driver vexa62_driver;

/* ---- unit state ---- */

static void vexa62_delete(struct kref *kref)
{
	struct vexa62_dev *dev = container_of(kref, struct vexa62_dev, kref);

	pr_debug("Entering Vexa62Device::~Vexa62Device() (destructor)\n");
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
		pr_debug("unit %d in use by pid %d, open by pid %d refused\n", dev->unit, pid_nr(dev->owner),
			 task_tgid_nr(current));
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
	mutex_unlock(&dev->owner_mutex);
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
 * Submits the transfer unless the unit is gone. Submission and listing happen under io_mutex, and disconnect
 * sets `disconnected` under the same mutex while it cancels the list, so no transfer escapes it.
 */
static int vexa62_submit(struct vexa62_dev *dev, struct file *file, struct vexa62_transfer *t, unsigned int pipe,
			 size_t len)
{
	int rv;

	mutex_lock(&dev->io_mutex);
	if (dev->disconnected) {
		mutex_unlock(&dev->io_mutex);
		return -ENODEV;
	}
	t->file = file;
	t->owner = current->files;
	usb_fill_bulk_urb(t->urb, dev->udev, pipe, t->buf, len, vexa62_transfer_complete, t);
	rv = usb_submit_urb(t->urb, GFP_KERNEL);
	if (!rv)
		list_add_tail(&t->node, &dev->transfers);
	mutex_unlock(&dev->io_mutex);
	return rv;
}

static void vexa62_unlist(struct vexa62_dev *dev, struct vexa62_transfer *t)
{
	mutex_lock(&dev->io_mutex);
	list_del(&t->node);
	mutex_unlock(&dev->io_mutex);
}

/* Cancels the listed transfers of `file` and `owner` (all of them when file is NULL). Caller holds io_mutex. */
static int vexa62_cancel_locked(struct vexa62_dev *dev, struct file *file, fl_owner_t owner)
{
	struct vexa62_transfer *t;
	int n = 0;

	list_for_each_entry(t, &dev->transfers, node) {
		if (file && (t->file != file || t->owner != owner))
			continue;
		t->cancelled = true;
		usb_kill_urb(t->urb); /* waits for the completion handler, which only signals the waiter */
		++n;
	}
	return n;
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
 * Waits for the transfer; a signal or the timeout cancels it. Returns the bytes moved or an error. A transfer
 * that the cancellation raced with and that moved bytes anyway still reports them, so none are lost.
 */
static ssize_t vexa62_wait(struct vexa62_dev *dev, struct vexa62_transfer *t, unsigned long timeout)
{
	int stopped = vexa62_await(t, timeout);
	int status;

	if (stopped)
		usb_kill_urb(t->urb);
	status = t->urb->status;
	if (status == 0 || (stopped && t->urb->actual_length > 0))
		return t->urb->actual_length;
	if (stopped == -ETIMEDOUT)
		pr_debug("the unit took no data within %u ms\n", jiffies_to_msecs(timeout));
	if (stopped)
		return stopped;
	if (READ_ONCE(dev->disconnected) || status == -ESHUTDOWN || status == -ENODEV)
		return -ENODEV;
	if (t->cancelled)
		return -ECANCELED;
	pr_debug("transfer failed with status %d\n", status);
	return status == -EPIPE ? -EPIPE : -EIO;
}

/* ---- file operations ---- */

static int vexa62_open(struct inode *inode, struct file *file)
{
	struct vexa62_dev *dev;
	int rv = 0;

	mutex_lock(&vexa62_minors_lock);
	dev = idr_find(&vexa62_minors, iminor(inode));
	if (dev)
		kref_get(&dev->kref);
	mutex_unlock(&vexa62_minors_lock);
	if (!dev)
		return -ENODEV;
	rv = vexa62_claim(dev);
	if (rv) {
		vexa62_put(dev);
		return rv;
	}

	pr_debug("Entering Vexa62Device::Create, %s (pid %d)\n", file_dentry(file)->d_name.name, task_pid_nr(current));
	file->private_data = dev;
	pr_debug("Vexa62Device::Create Status %d\n", rv);
	return rv;
}

/*
 * Runs at every close() of the file. Like the clean-up of a handle, it cancels the transfers this owner still
 * has pending on the file, so a thread blocked in read() on it returns (-ECANCELED) instead of waiting for a
 * device that may never send.
 */
static int vexa62_flush(struct file *file, fl_owner_t id)
{
	struct vexa62_dev *dev = file->private_data;
	int cancelled;

	mutex_lock(&dev->io_mutex);
	cancelled = vexa62_cancel_locked(dev, file, id);
	mutex_unlock(&dev->io_mutex);
	pr_debug("Entering CleanUp, pid %d, %d pending transfers cancelled\n", task_pid_nr(current), cancelled);
	return 0;
}

static int vexa62_release(struct inode *inode, struct file *file)
{
	struct vexa62_dev *dev = file->private_data;

	pr_debug("Entering Vexa62Device::Close, unit %d\n", dev->unit);
	pr_debug("Vexa62Device::Close Status %d\n", 0);
	vexa62_unclaim(dev);
	vexa62_put(dev);
	return 0;
}

static int vexa62_fsync(struct file *file, loff_t start, loff_t end, int datasync)
{
	pr_debug("Entering Vexa62Device::Flush Buffers, pid %d\n", task_pid_nr(current));
	return 0;
}

static long vexa62_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	pr_debug("Entering Vexa62Device::Device Control, code 0x%08x\n", cmd);
	return -EINVAL;
}

static ssize_t vexa62_read(struct file *file, char __user *buffer, size_t count, loff_t *ppos)
{
	struct vexa62_dev *dev = file->private_data;
	struct vexa62_transfer *t;
	size_t len;
	ssize_t n;
	int rv;

	pr_debug("Entering Vexa62Device::Read, %zu bytes requested\n", count);
	if (count == 0)
		return 0;
	if (!dev->in.pipe)
		return -ENODEV;
	len = min(count, dev->in.max_transfer);
	t = vexa62_transfer_alloc(len);
	if (!t)
		return -ENOMEM;
	rv = vexa62_submit(dev, file, t, dev->in.pipe, len); /* short transfers allowed: no URB_SHORT_NOT_OK */
	if (rv) {
		vexa62_transfer_free(t);
		return rv == -ENODEV ? rv : -EIO;
	}
	n = vexa62_wait(dev, t, 0);
	vexa62_unlist(dev, t);
	if (n > 0) {
		pr_debug("Read() got%zd bytes from USB\n", n);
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
	int rv;

	pr_debug("Entering Vexa62Device::Write, %zu bytes requested\n", count);
	if (count == 0)
		return 0;
	if (!dev->out.pipe)
		return -ENODEV;
	len = min(count, dev->out.max_transfer);
	t = vexa62_transfer_alloc(len);
	if (!t)
		return -ENOMEM;
	if (copy_from_user(t->buf, user_buffer, len)) {
		vexa62_transfer_free(t);
		return -EFAULT;
	}
	rv = vexa62_submit(dev, file, t, dev->out.pipe, len);
	if (rv) {
		vexa62_transfer_free(t);
		return rv == -ENODEV ? rv : -EIO;
	}
	n = vexa62_wait(dev, t, msecs_to_jiffies(READ_ONCE(write_timeout_ms)));
	vexa62_unlist(dev, t);
	if (n >= 0)
		pr_debug("Wrote%zd bytes to USB\n", n);
	vexa62_transfer_free(t);
	return n;
}

static const struct file_operations vexa62_fops = {
	.owner = THIS_MODULE,
	.open = vexa62_open,
	.release = vexa62_release,
	.flush = vexa62_flush,
	.fsync = vexa62_fsync,
	.read = vexa62_read,
	.write = vexa62_write,
	.unlocked_ioctl = vexa62_ioctl,
	.compat_ioctl = vexa62_ioctl,
	.llseek = noop_llseek,
};

/* ---- class and its attribute ---- */

static ssize_t interface_guid_show(struct device *d, struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "%s\n", VEXA62_INTERFACE_GUID);
}
static DEVICE_ATTR_RO(interface_guid);

static ssize_t unit_show(struct device *d, struct device_attribute *attr, char *buf)
{
	struct vexa62_dev *dev = dev_get_drvdata(d);

	return sysfs_emit(buf, "%d\n", dev->unit);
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

static int vexa62_open_pipes(struct vexa62_dev *dev, struct usb_host_interface *alt)
{
	struct usb_endpoint_descriptor *in = vexa62_find_endpoint(alt, VEXA62_EP_IN);
	struct usb_endpoint_descriptor *out = vexa62_find_endpoint(alt, VEXA62_EP_OUT);

	dev->in.max_transfer = VEXA62_MAX_TRANSFER;
	dev->out.max_transfer = VEXA62_MAX_TRANSFER;
	if (in)
		dev->in.pipe = usb_rcvbulkpipe(dev->udev, VEXA62_EP_IN);
	if (out)
		dev->out.pipe = usb_sndbulkpipe(dev->udev, VEXA62_EP_OUT);
	return in && out ? 0 : -ENXIO;
}

/* Returns 0 when the unit may be used; a missing pipe is traced but does not stop the start. */
static int vexa62_start(struct vexa62_dev *dev)
{
	struct usb_host_interface *alt = dev->interface->cur_altsetting;

	pr_debug("Entering Vexa62Device::OnStartDevice\n");
	if (!dev->udev->actconfig) {
		pr_debug("Could not get configuration descriptor\n");
		return -ENODEV;
	}
	if (dev->udev->actconfig->desc.bConfigurationValue != VEXA62_CONFIGURATION_VALUE) {
		pr_debug("Board did not accept configuration URB\n");
		return -ENODEV;
	}
	if (alt->desc.bInterfaceNumber != VEXA62_INTERFACE_NUMBER) {
		pr_debug("Could not locate interface\n");
		return -ENODEV;
	}
	if (alt->desc.bAlternateSetting != VEXA62_ALTERNATE_SETTING) {
		if (usb_set_interface(dev->udev, VEXA62_INTERFACE_NUMBER, VEXA62_ALTERNATE_SETTING)) {
			pr_debug("Failed to initialize interface object\n");
			return -ENODEV;
		}
		alt = dev->interface->cur_altsetting;
	}
	if (dev->udev->descriptor.bLength == 0) {
		pr_debug("Failed to get device descriptor\n");
		return -ENODEV;
	}
	if (vexa62_open_pipes(dev, alt))
		pr_debug("Failed to open pipe object\n");
	pr_debug("USB Configuration OK\n");
	return 0;
}

/* ---- the character device ---- */

static int vexa62_add_node(struct vexa62_dev *dev)
{
	dev_t devt;
	int rv;

	mutex_lock(&vexa62_minors_lock);
	dev->minor = idr_alloc(&vexa62_minors, dev, 0, VEXA62_MAX_UNITS, GFP_KERNEL);
	mutex_unlock(&vexa62_minors_lock);
	if (dev->minor < 0)
		return dev->minor;
	devt = MKDEV(MAJOR(vexa62_devt), dev->minor);

	/* A dynamic cdev frees itself when the last open file lets go of it, after the unit may be gone. */
	dev->cdev = cdev_alloc();
	rv = -ENOMEM;
	if (!dev->cdev)
		goto err_minor;
	dev->cdev->owner = THIS_MODULE;
	dev->cdev->ops = &vexa62_fops;
	rv = cdev_add(dev->cdev, devt, 1);
	if (rv)
		goto err_cdev;
	dev->node = device_create(vexa62_class, &dev->interface->dev, devt, dev, "vexa62-%d", dev->unit);
	if (IS_ERR(dev->node)) {
		rv = PTR_ERR(dev->node);
		goto err_cdev;
	}
	return 0;

err_cdev:
	cdev_del(dev->cdev);
err_minor:
	mutex_lock(&vexa62_minors_lock);
	idr_remove(&vexa62_minors, dev->minor);
	mutex_unlock(&vexa62_minors_lock);
	return rv;
}

static void vexa62_remove_node(struct vexa62_dev *dev)
{
	/* After this no open can find the unit; files already open keep their own reference. */
	mutex_lock(&vexa62_minors_lock);
	idr_remove(&vexa62_minors, dev->minor);
	mutex_unlock(&vexa62_minors_lock);
	device_destroy(vexa62_class, MKDEV(MAJOR(vexa62_devt), dev->minor));
	cdev_del(dev->cdev);
}

/* ---- add, start, stop, remove, power ---- */

static int vexa62_probe(struct usb_interface *interface, const struct usb_device_id *id)
{
	struct vexa62_dev *dev;
	int unit = atomic_read(&vexa62_unit_counter);
	int rv;

	pr_debug("AddDevice called\n");
	dev = kzalloc(sizeof(*dev), GFP_KERNEL);
	if (!dev) {
		pr_debug("Error creating device Vexa62Device%d\n", unit);
		return -ENOMEM;
	}
	pr_debug("Entering Vexa62Device::Vexa62Device (constructor)\n");
	kref_init(&dev->kref);
	mutex_init(&dev->io_mutex);
	mutex_init(&dev->owner_mutex);
	INIT_LIST_HEAD(&dev->transfers);
	dev->udev = usb_get_dev(interface_to_usbdev(interface));
	dev->interface = usb_get_intf(interface);
	dev->unit = atomic_inc_return(&vexa62_unit_counter) - 1;
	usb_set_intfdata(interface, dev);

	rv = vexa62_start(dev);
	if (rv)
		goto err;
	rv = vexa62_add_node(dev);
	if (rv) {
		pr_debug("Error constructing device Vexa62Device%d status %d\n", dev->unit, rv);
		goto err;
	}
	dev_info(&interface->dev, "Vexa62 unit attached as vexa62-%d\n", dev->unit);
	return 0;

err:
	usb_set_intfdata(interface, NULL);
	vexa62_put(dev);
	return rv;
}

static void vexa62_disconnect(struct usb_interface *interface)
{
	struct vexa62_dev *dev = usb_get_intfdata(interface);

	pr_debug("Entering Vexa62Device::OnStopDevice\n");
	vexa62_remove_node(dev);
	usb_set_intfdata(interface, NULL);

	/* Stop new transfers and end the ones in flight: blocked readers return -ENODEV. */
	mutex_lock(&dev->io_mutex);
	dev->disconnected = true;
	vexa62_cancel_locked(dev, NULL, NULL);
	mutex_unlock(&dev->io_mutex);

	pr_debug("Entering Vexa62Device::OnRemoveDevice\n");
	dev_info(&interface->dev, "Vexa62 unit vexa62-%d now disconnected\n", dev->unit);
	vexa62_put(dev);
}

static int vexa62_suspend(struct usb_interface *interface, pm_message_t message)
{
	struct vexa62_dev *dev = usb_get_intfdata(interface);

	pr_debug("Entering Vexa62Device::OnDeviceSleep\n");
	if (!dev)
		return 0;
	/* A transfer cannot survive the bus going down; its caller gets an error and may retry after resume. */
	mutex_lock(&dev->io_mutex);
	vexa62_cancel_locked(dev, NULL, NULL);
	mutex_unlock(&dev->io_mutex);
	return 0;
}

static int vexa62_resume(struct usb_interface *interface)
{
	pr_debug("Entering Vexa62Device::OnDevicePowerUp\n");
	return 0;
}

static struct usb_driver vexa62_driver = {
	.name = "vexa62",
	.probe = vexa62_probe,
	.disconnect = vexa62_disconnect,
	.suspend = vexa62_suspend,
	.resume = vexa62_resume,
	.id_table = vexa62_table,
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
	int rv;

	pr_debug("In DriverEntry Compiled at %s\n", VEXA62_BUILD_STAMP);
	vexa62_break_on_entry();
	pr_debug("m_bBreakOnEntry loaded from registry, resulting value: [%u]\n", break_on_entry);
	atomic_set(&vexa62_unit_counter, 0);

	rv = alloc_chrdev_region(&vexa62_devt, 0, VEXA62_MAX_UNITS, "vexa62");
	if (rv)
		return rv;
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 4, 0)
	vexa62_class = class_create("vexa62");
#else
	vexa62_class = class_create(THIS_MODULE, "vexa62");
#endif
	if (IS_ERR(vexa62_class)) {
		rv = PTR_ERR(vexa62_class);
		goto err_region;
	}
	vexa62_class->dev_groups = vexa62_groups;
	rv = usb_register(&vexa62_driver);
	if (rv)
		goto err_class;
	return 0;

err_class:
	class_destroy(vexa62_class);
err_region:
	unregister_chrdev_region(vexa62_devt, VEXA62_MAX_UNITS);
	return rv;
}

static void __exit vexa62_exit(void)
{
	usb_deregister(&vexa62_driver);
	class_destroy(vexa62_class);
	unregister_chrdev_region(vexa62_devt, VEXA62_MAX_UNITS);
	idr_destroy(&vexa62_minors);
}

module_init(vexa62_init);
module_exit(vexa62_exit);

MODULE_DESCRIPTION("Vexa62 tax-control unit USB driver");
MODULE_LICENSE("GPL");
